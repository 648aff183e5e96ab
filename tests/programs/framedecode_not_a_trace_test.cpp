// framedecode given something that is no port trace (a text file): the
// verdict comes first, then a screenful of troubles and latches and a count
// of the rest; --all shows every one, and a real trace, however troubled,
// is shown whole.
#include "support/run_program.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string DECODER = BIN_DIR "/framedecode";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::uint64_t count_starting(const std::vector<std::string>& lines, const std::string& start) {
  std::uint64_t n = 0;
  for (const std::string& line : lines) n += line.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

// What a report says of itself: its summary's counts and, when some were
// left out, how many.
struct Counts {
  unsigned long long writes = 0, latches = 0, troubles = 0, held_troubles = 0, held_latches = 0;
};

Counts counts_of(const std::vector<std::string>& lines) {
  Counts c;
  if (lines.empty()) return c;
  std::sscanf(lines.back().c_str(), "%llu writes, %llu latches, %llu troubles", &c.writes, &c.latches, &c.troubles);
  for (const std::string& line : lines)
    if (line.find(" not shown; --all shows them)") != std::string::npos)
      std::sscanf(line.c_str(), "(%llu more troubles and %llu more latches", &c.held_troubles, &c.held_latches);
  return c;
}

// A text file of about 10 kB: nearly every byte raises D4 to D7, and its
// bytes give thousands of troubles and latches.
std::string some_text() {
  std::string text;
  while (text.size() < 10000) text += "A small Debian tool's README is a page: what it is, how to install it.\n";
  return text;
}

struct Scratch {
  std::string dir = make_scratch_dir("framedecode-text");
  ~Scratch() { std::filesystem::remove_all(dir); }
};

TEST(FramedecodeNotATrace, ATextFileGetsTheVerdictFirstThenAScreenfulAndACount) {
  const Scratch scratch;
  const std::string text = some_text();
  const std::string path = scratch.dir + "/README.md";
  write_file(path, text);
  const ProgramRun run = run_program(DECODER, {path}, "", PortFd::closed);
  EXPECT_EQ(1, run.exit_status);
  EXPECT_EQ("", run.err);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_GE(lines.size(), 4u) << run.out;
  EXPECT_LE(lines.size(), 24u) << run.out;
  EXPECT_EQ(0u, lines.front().find("this is no port trace: ")) << run.out;
  EXPECT_NE(std::string::npos, lines.front().find(" of its first 64 bytes set lines D4 to D7")) << lines.front();
  EXPECT_NE(std::string::npos, lines[lines.size() - 2].find(" of its " + std::to_string(text.size()) + " bytes"))
      << run.out;

  // What is shown and what is counted make up the whole.
  const Counts c = counts_of(lines);
  EXPECT_EQ(text.size(), c.writes);
  EXPECT_GT(c.held_troubles, 1000u) << run.out;
  EXPECT_EQ(c.troubles, count_starting(lines, "trouble:") + c.held_troubles) << run.out;
  EXPECT_EQ(c.latches, count_starting(lines, "latch ") + c.held_latches) << run.out;
  // A latch is shown whole: each latch line has its three lines below it.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].rfind("latch ", 0) == 0) {
      ASSERT_LT(i + 3, lines.size());
      EXPECT_EQ(0u, lines[i + 3].find("  bits TX ")) << run.out;
    }

  // Read from a pipe, it says the same as read from the file.
  const ProgramRun piped = run_program(DECODER, {}, text, PortFd::closed);
  EXPECT_EQ(run.out, piped.out);
}

TEST(FramedecodeNotATrace, AllShowsEveryTroubleAndLatchAfterTheVerdict) {
  const std::string text = some_text();
  const ProgramRun run = run_program(DECODER, {"--all"}, text, PortFd::closed);
  EXPECT_EQ(1, run.exit_status);
  const std::vector<std::string> lines = lines_of(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(0u, lines.front().find("this is no port trace: ")) << lines.front();
  EXPECT_EQ(std::string::npos, run.out.find("not shown"));
  const Counts c = counts_of(lines);
  EXPECT_EQ(c.troubles, count_starting(lines, "trouble:"));
  EXPECT_EQ(c.latches, count_starting(lines, "latch "));
  EXPECT_GT(c.troubles, 1000u);
}

TEST(FramedecodeNotATrace, ATroubledTraceOfLoaderLinesIsShownWhole) {
  // Bytes of the four wired lines only, none of them a state a loader
  // writes: a damaged trace, not a text, with a trouble in every write.
  const struct {
    const char* name;
    std::string bytes;
  } traces[] = {
      {"states no loader writes", std::string(300, '\x05')},
      {"clock and data together", std::string(150, '\x0f') + std::string(150, '\x07')},
  };
  for (const auto& t : traces) {
    SCOPED_TRACE(t.name);
    const ProgramRun run = run_program(DECODER, {}, t.bytes, PortFd::closed);
    EXPECT_EQ(1, run.exit_status);
    const std::vector<std::string> lines = lines_of(run.out);
    EXPECT_EQ(std::string::npos, run.out.find("no port trace")) << run.out.substr(0, 200);
    EXPECT_EQ(std::string::npos, run.out.find("not shown"));
    const std::uint64_t shown = count_starting(lines, "trouble:");
    EXPECT_GE(shown, 300u);
    unsigned long long writes = 0, troubles = 0;
    ASSERT_FALSE(lines.empty());
    const std::string& summary = lines.back();
    std::sscanf(summary.c_str(), "%llu writes", &writes);
    std::sscanf(summary.substr(summary.rfind(", ") + 2).c_str(), "%llu troubles", &troubles);
    EXPECT_EQ(300u, writes) << summary;
    EXPECT_EQ(shown, troubles) << summary;
  }
}

}  // namespace
