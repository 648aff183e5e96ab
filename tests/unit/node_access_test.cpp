// Who a device node's owner and group are, by name, as a refusal line
// names them: read from the account files directly.
#include "node_access.h"

#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Each line's third field is its id; the second, the password, may hold
// digits too and is never taken for one.
TEST(AccountName, TheIdIsTheThirdFieldOfTheFirstLineThatHasIt) {
  const std::string dir = make_scratch_dir("account_name");
  const std::string group = dir + "/group";
  write_file(group,
             "root:x:0:\n"
             "odd:100:8:\n"
             "users:x:100:\n"
             "plugdev:x:46:alice,bob\n"
             "again:x:46:\n"
             ":x:50:\n"
             "short:x\n"
             "lp:x:7");
  const struct {
    unsigned id;
    const char* name;
  } cases[] = {
      {100, "users"},   // not "odd", whose password field is 100
      {7, "lp"},        // the last line, which has no line feed
      {46, "plugdev"},  // the first line with the id
      {0, "root"},
      {50, "50"},       // a line without a name names nothing
      {1000, "1000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(c.name, account_name(group.c_str(), c.id));
  }
  // Without a file: the number, and root for 0.
  EXPECT_EQ("100", account_name((dir + "/missing").c_str(), 100));
  EXPECT_EQ("root", account_name((dir + "/missing").c_str(), 0));
  std::filesystem::remove_all(dir);
}

}  // namespace
