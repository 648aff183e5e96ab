// Choosing the port, with backends of the test's own: which backend is
// tried, in what order, with what it is told; which one serves; what the
// refusal says; and, through the programs' own port (port.cpp, linked here
// with this file's table), that a refusal or a failed write ends the run
// with one line and no further byte.
#include "port.h"
#include "port_backend.h"
#include "port_walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What the walk did, in order: one "NAME(not_found|...;setting)" per open.
std::string journal;

// Appends to the shared journal, so consecutive opens line up in call order. Each entry ends in a
// blank, which is why the expected journals end in one too: a lone open with nothing passed before
// it and no setting reads "opening(;) ".
void note_open(const char* name, const PortAttempt& attempt) {
  journal += std::string(name) + "(";
  for (std::size_t i = 0; i < attempt.not_found.size(); ++i) journal += (i ? "|" : "") + attempt.not_found[i];
  journal += ";" + std::string(attempt.setting) + ") ";
}

PortOpen node_absent(PortAttempt* attempt) {
  note_open("node", *attempt);
  attempt->text = "no /dev/fake0";
  attempt->remedy = "load the fake driver";
  return PortOpen::absent;
}

PortOpen adapter_absent(PortAttempt* attempt) {
  note_open("adapter", *attempt);
  attempt->text = "no fake adapter";
  attempt->remedy = "plug one in";
  return PortOpen::absent;
}

// Sets a text but no remedy. Placed between two backends that have one, it shows that its text
// joins the list while the remedies stay "load the fake driver, or plug one in", with neither a
// gap nor a repeat of the one before.
PortOpen quiet_absent(PortAttempt* attempt) {
  note_open("quiet", *attempt);
  attempt->text = "no quiet port";
  return PortOpen::absent;
}

// The text here is the whole refusal, advice included: the walk is expected to hand it on
// unchanged, without the texts of the absent backends passed earlier.
PortOpen node_refused(PortAttempt* attempt) {
  note_open("refusing", *attempt);
  attempt->text = "cannot claim /dev/fake0: Device or resource busy; stop the other program";
  return PortOpen::refused;
}

// One open function per name, each fitting the plain function pointer a PortBackend holds. The
// names are arrays at namespace scope because a string literal cannot be a template argument.
template <const char* name>
PortOpen opens(PortAttempt* attempt) {
  note_open(name, *attempt);
  return PortOpen::opened;
}
constexpr char OPENING_NAME[] = "opening", LATER_NAME[] = "later", NAMED_NAME[] = "named";

// Counts on names_fake_serial having matched the setting first: substr(5) drops "fake:", so
// "fake:A1B2" leaves "A1B2", and a setting shorter than five characters would throw.
PortOpen named_absent(PortAttempt* attempt) {
  note_open("named-absent", *attempt);
  attempt->text = "no fake adapter with serial " + std::string(attempt->setting.substr(5));
  attempt->remedy = "plug it in";
  return PortOpen::absent;
}

// Each byte written shows on standard error as "[NN]", so that a death
// test sees which bytes went out before the end; the third one fails.
int written = 0;
// Returns 0 or an errno value, as the other write functions here do. It uses write() directly, so
// a byte is out at once and keeps its place before any later error line. A byte takes four
// characters, such as "[0a]", well within the buffer.
int write_shown(std::uint8_t value) {
  char text[8];
  const int n = snprintf(text, sizeof text, "[%02x]", value);
  if (write(STDERR_FILENO, text, static_cast<std::size_t>(n)) != n) return EIO;
  return 0;
}
// The count goes up before the test, so calls one and two show their byte and the third fails
// without showing anything. Nothing resets the count: each death test statement runs in a child
// process and counts in its own copy.
int write_third_fails(std::uint8_t value) {
  if (++written == 3) return EIO;
  return write_shown(value);
}
int write_nothing(std::uint8_t) {
  ADD_FAILURE() << "a byte went to a backend that does not have the port";
  return EIO;
}
// EPIPE is what becomes "Broken pipe" in the expected line, which tells this failure from the EIO
// of a failed write.
int frame_ends_failing() { return EPIPE; }

// Matches the whole setting, while the next one matches a prefix with its colon. No setting
// satisfies both, so the order of the two backends in a table does not matter.
bool names_fake(std::string_view setting) { return setting == "fake"; }
bool names_fake_serial(std::string_view setting) { return setting.starts_with("fake:"); }

// The failing port's name comes from what its open found, as a real
// backend's does.
std::string failing_found;
// Fills failing_found before reporting success, since failing_name builds its text from it at the
// time it is called. Asked before the open, the name would lack "fake0 (serial F00)".
PortOpen failing_opens(PortAttempt* attempt) {
  failing_found = "fake0 (serial F00)";
  return opens<OPENING_NAME>(attempt);
}
std::string failing_name() { return "the failing port " + failing_found; }
std::string unnamed() { return "a port no failure names"; }
std::string gathering_name() { return "the gathering port"; }

const PortBackend NODE_ABSENT = {unnamed, node_absent, write_nothing};
const PortBackend ADAPTER_ABSENT = {unnamed, adapter_absent, write_nothing};
const PortBackend QUIET_ABSENT = {unnamed, quiet_absent, write_nothing};
const PortBackend REFUSING = {unnamed, node_refused, write_nothing};
const PortBackend OPENING = {unnamed, opens<OPENING_NAME>, write_shown};
// Would open if it were tried, yet has write_nothing: every table lists it behind a backend that
// opens, so being reached at all is the error.
const PortBackend LATER = {unnamed, opens<LATER_NAME>, write_nothing};
const PortBackend FAILING_WRITE = {failing_name, failing_opens, write_third_fails};
// Its writes all succeed and only the end of the frame fails, so the four bytes are seen before
// the error line.
const PortBackend FAILING_FRAME = {gathering_name, opens<OPENING_NAME>, write_shown, nullptr, frame_ends_failing};
const PortBackend NAMED = {unnamed, opens<NAMED_NAME>, write_shown, nullptr, nullptr, names_fake, "fake"};
const PortBackend NAMED_ABSENT = {unnamed, named_absent, write_nothing, nullptr, nullptr, names_fake_serial, "fake:SERIAL"};
constexpr char ONLY_NAMED_NAME[] = "only-named";
bool names_lines(std::string_view setting) { return setting.starts_with("lines:"); }
const PortBackend ONLY_NAMED = {.port_name = unnamed,
                                .open = opens<ONLY_NAMED_NAME>,
                                .write = write_shown,
                                .named_by = names_lines,
                                .setting_forms = "lines:LIST",
                                .only_when_named = true};

// One call of choose_port and its three results. The chosen backend is compared by address, an
// empty refusal goes with a backend that serves, and an empty journal means that no backend was
// opened.
struct WalkCase {
  const char* what;
  std::vector<const PortBackend*> table;
  const char* setting;
  const PortBackend* chosen;  // null: refused
  const char* refusal;
  const char* journal;
};

TEST(PortWalk, TheFirstBackendThatIsThereDecidesAndTheRestAreNeverTouched) {
  const WalkCase cases[] = {
      {"the first opens", {&OPENING, &LATER}, "", &OPENING, "", "opening(;) "},
      {"absent ones are passed, with what they did not find",
       {&NODE_ABSENT, &ADAPTER_ABSENT, &OPENING, &LATER},
       "",
       &OPENING,
       "",
       "node(;) adapter(no /dev/fake0;) opening(no /dev/fake0|no fake adapter;) "},
      {"a refusal ends the walk: no other way to the same lines",
       {&NODE_ABSENT, &REFUSING, &OPENING},
       "",
       nullptr,
       "cannot claim /dev/fake0: Device or resource busy; stop the other program",
       "node(;) refusing(no /dev/fake0;) "},
      {"none there: what was looked for and what would help",
       {&NODE_ABSENT, &QUIET_ABSENT, &ADAPTER_ABSENT},
       "",
       nullptr,
       "no /dev/fake0, no quiet port, no fake adapter; load the fake driver, or plug one in",
       "node(;) quiet(no /dev/fake0;) adapter(no /dev/fake0|no quiet port;) "},
      {"an empty table", {}, "", nullptr, "no port", ""},
      {"a setting tries its backend alone, told the setting",
       {&OPENING, &NAMED_ABSENT, &NAMED},
       "fake",
       &NAMED,
       "",
       "named(;fake) "},
      {"the backend a setting names is absent: it alone is reported",
       {&OPENING, &NAMED_ABSENT, &NAMED},
       "fake:A1B2",
       nullptr,
       "no fake adapter with serial A1B2; plug it in",
       "named-absent(;fake:A1B2) "},
      {"a setting that names none: the forms it takes, nothing tried",
       {&OPENING, &NAMED, &NAMED_ABSENT},
       "parport9",
       nullptr,
       "SYNTHLOADER_PORT=\"parport9\" names no port of this program; it takes fake, fake:SERIAL, or leave it unset",
       ""},
      {"a backend tried only when named is passed over in the walk, and not counted as looked for",
       {&NODE_ABSENT, &ONLY_NAMED, &OPENING},
       "",
       &OPENING,
       "",
       "node(;) opening(no /dev/fake0;) "},
      {"nor when nothing else is there",
       {&NODE_ABSENT, &ONLY_NAMED},
       "",
       nullptr,
       "no /dev/fake0; load the fake driver",
       "node(;) "},
      {"named, it alone is tried",
       {&NODE_ABSENT, &ONLY_NAMED, &OPENING},
       "lines:1,2",
       &ONLY_NAMED,
       "",
       "only-named(;lines:1,2) "},
      {"a setting's control bytes are shown, not sent to the terminal",
       {&OPENING},
       "\x1b[2J",
       nullptr,
       "SYNTHLOADER_PORT=\"\\x1B[2J\" names no port of this program; it takes none: leave it unset",
       ""},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The journal outlives a case; without this the second case would still start with the first
    // one's "opening(;) ".
    journal.clear();
    const PortChoice choice = choose_port(c.table, c.setting);
    EXPECT_EQ(c.chosen, choice.backend);
    EXPECT_EQ(c.refusal, choice.refusal);
    EXPECT_EQ(c.journal, journal);
  }
}

// The programs' own port, with the table below in place of the real one.
std::vector<const PortBackend*> table;

// The pattern is a regular expression that could match anywhere in the output, so ^ and $ are what
// make a stray byte or a second line fail. Brackets and parentheses meant literally are escaped.
struct RunCase {
  const char* what;
  std::vector<const PortBackend*> table;
  const char* stderr_pattern;  // the whole of standard error
};

TEST(PortWalkDeathTest, TheProgramsPortEndsWithOneLineAndNoFurtherByte) {
  const RunCase cases[] = {
      {"refused: the line, no byte", {&NODE_ABSENT, &REFUSING, &OPENING},
       "^loader: cannot claim /dev/fake0: Device or resource busy; stop the other program\n$"},
      {"none there: the line, no byte", {&NODE_ABSENT, &ADAPTER_ABSENT},
       "^loader: no /dev/fake0, no fake adapter; load the fake driver, or plug one in\n$"},
      {"a write fails: the bytes before it, then the line naming the port that served",
       {&NODE_ABSENT, &FAILING_WRITE, &LATER},
       "^\\[01\\]\\[02\\]loader: the failing port fake0 \\(serial F00\\): write failed: Input/output error; the load "
       "stopped\n$"},
      {"a frame's end fails: the line, nothing after it", {&FAILING_FRAME, &LATER},
       "^\\[01\\]\\[02\\]\\[03\\]\\[04\\]loader: the gathering port: write failed: Broken pipe; the load stopped\n$"},
  };
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Must come before the statement below, because open_load_port gets its backends from
    // port_backends, which returns a view of this table.
    table = c.table;
    // The statement runs in a child process, so ending there leaves the test running and each case
    // starts with fresh state. With FAILING_WRITE, bytes 1 and 2 show, byte 3 ends the run with
    // code 1, and byte 4 is not reached. A run that carried on would show "[ee]" and exit with 0,
    // failing both the pattern and the code.
    EXPECT_EXIT(
        {
          open_load_port("loader");
          port_begin_frame();
          for (std::uint8_t byte = 1; byte <= 4; ++byte) write_port_byte(byte);
          port_end_frame();
          // A second frame must never begin after a failure.
          port_begin_frame();
          write_port_byte(0xee);
          port_end_frame();
          std::exit(0);
        },
        testing::ExitedWithCode(1), c.stderr_pattern);
  }
}

// The counterpart without a failure: the absent backend is passed silently, and the anchored
// pattern allows nothing on standard error but the three bytes. OPENING has no function for the
// end of a frame, so port_end_frame must also work without one.
TEST(PortWalkDeathTest, TheBackendThatServesGetsEveryByte) {
  table = {&NODE_ABSENT, &OPENING, &LATER};
  EXPECT_EXIT(
      {
        open_load_port("loader");
        port_begin_frame();
        for (std::uint8_t byte = 1; byte <= 3; ++byte) write_port_byte(byte);
        port_end_frame();
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^\\[01\\]\\[02\\]\\[03\\]$");
}

}  // namespace

// Stands outside the unnamed namespace so that port.cpp can link to it. The span does not own the
// entries: assigning to the table again may leave an earlier span dangling.
std::span<const PortBackend* const> port_backends() { return table; }
