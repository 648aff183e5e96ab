// framedecode as a real process on real traces: each fixed-channel loader's
// simulated twin writes its frame on its own pipe, and the decoder must read
// back the counter values and frequencies of that loader's channel.
#include "support/child_process.h"
#include "support/fatal_signals.h"
#include "support/other_user.h"
#include "support/pty_session.h"
#include "support/run_program.h"
#include "support/scratch_files.h"
#include "support/target_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Runs the decoder as a child process and checks its exit status, its output streams and the files
// it leaves. Input is mostly the bytes a simulated loader writes to its port pipe, passed on
// unchanged, damaged, repeated or converted to VCD. Simple cases go straight through run_program;
// cases that need shell redirections or relative names go through a shell, often inside a folder
// made for that one case; signal and non-blocking cases start the child themselves and reap it.
// Across the tests, status 0 means a report without trouble, 1 a report with troubles, and 2 a run
// that could not be done.
const std::string DECODER = BIN_DIR "/framedecode";

// The expected decoding of one loader's frame. Frequencies are text because one row has a half
// kilohertz and the comparison is with printed output, so no rounding comes in.
struct Channel {
  const char* program;
  unsigned tx_n, tx_a;
  const char* tx_khz;
  unsigned rx_n, rx_a;
  const char* rx_khz;
  const char* channel_khz;
};

// In each row a frequency equals (64 * N + A) * 12.5 kHz: for chanset1, 64 * 541 + 50 = 34674,
// which gives 433425. The receive frequency lies 21400 kHz below the transmit one, and the channel
// is the transmit frequency. A new row has to keep these relations, or the decoder's text will not
// match.
const Channel CHANNELS[] = {
    {"chanset1", 541, 50, "433425", 515, 2, "412025", "433425"},
    {"chanset2", 545, 0, "436000", 518, 16, "414600", "436000"},
    {"chanset3", 543, 62, "435175", 517, 14, "413775", "435175"},
    {"chanset4", 542, 2, "433625", 515, 18, "412225", "433625"},
    {"chanset5", 541, 54, "433475", 515, 6, "412075", "433475"},
    {"chanset6", 545, 3, "436037.5", 518, 19, "414637.5", "436037.5"},
    {"chanset7", 542, 30, "433975", 515, 46, "412575", "433975"},
    {"chanset8", 540, 42, "432525", 513, 58, "411125", "432525"},
};

// Builds one report line with the decoder's own column padding: N is filled on the right to four
// places and A to three, so 541 and 50 give "  TX N=541  A=50   433425 kHz". There is no newline
// at the end, because the RX line goes on with the channel.
std::string word_line(const char* side, unsigned n, unsigned a, const char* khz) {
  char text[128];
  std::snprintf(text, sizeof text, "  %s N=%-4u A=%-3u  %s kHz", side, n, a, khz);
  return text;
}

// A file name in the scratch directory that is removed at the end of the scope, whether or not
// anything was written there. The constructor creates no file. The process id keeps test processes
// running side by side apart, but two objects with the same name in one process share one file.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const std::string& name)
      : path(std::string(SCRATCH_DIR "/") + name + "." + std::to_string(getpid())) {}
  ~ScratchFile() { std::remove(path.c_str()); }
  void write(const std::string& bytes) const { write_file(path, bytes); }
  std::string read() const { return read_file(path); }
};

TEST(FramedecodeOnLoaders, EachTwinsFrameDecodesToItsChannel) {
  for (const Channel& c : CHANNELS) {
    SCOPED_TRACE(c.program);
    const ProgramRun loader = run_program(SIM_DIR "/" + std::string(c.program), {}, "", PortFd::own_pipe);
    // The loader is checked first, so that a bad frame is not taken for a decoder fault. Forty
    // bytes are 19 clocks of two writes each plus two writes for the latch.
    ASSERT_EQ(0, loader.exit_status);
    ASSERT_EQ(40u, loader.port.size());

    const ProgramRun decoded = run_program(DECODER, {}, loader.port, PortFd::closed);
    EXPECT_EQ(0, decoded.exit_status) << decoded.out;
    EXPECT_EQ("", decoded.err);
    // The latch rises at write 39, straight after the 38 writes of the 19 clocks. The line of raw
    // bits that follows is left out of this text, which is why the summary is looked for
    // separately.
    const std::string expected = "latch 1 at write 39, after 19 clocks\n" +
                                 word_line("TX", c.tx_n, c.tx_a, c.tx_khz) + "\n" +
                                 word_line("RX", c.rx_n, c.rx_a, c.rx_khz) + ", channel " + c.channel_khz + " kHz\n";
    // Position 0 means that nothing may be printed ahead of the first latch line.
    EXPECT_EQ(0u, decoded.out.find(expected)) << decoded.out;
    EXPECT_NE(std::string::npos, decoded.out.find("\n40 writes, 1 latch, no trouble\n")) << decoded.out;
  }
}

TEST(FramedecodeOnLoaders, ReadsATraceFileAndDrawsIt) {
  const ProgramRun loader = run_program(SIM_DIR "/chanset6", {}, "", PortFd::own_pipe);
  // Both names are removed at the end of the test; the decoder itself creates the picture.
  const ScratchFile trace("chanset6.trace");
  const ScratchFile svg("chanset6.svg");
  trace.write(loader.port);

  const ProgramRun decoded = run_program(DECODER, {"--diagram", "--svg", svg.path, trace.path}, "", PortFd::closed);
  EXPECT_EQ(0, decoded.exit_status);
  EXPECT_NE(std::string::npos, decoded.out.find(word_line("TX", 545, 3, "436037.5"))) << decoded.out;
  EXPECT_NE(std::string::npos, decoded.out.find("\nD1 clock ")) << decoded.out;
  // The field row has one letter for each clock and one for the latch: 2 + 10 + 7 = 19 clocks,
  // then L.
  EXPECT_NE(std::string::npos, decoded.out.find("\nfield        l l N N N N N N N N N N A A A A A A A L\n"))
      << decoded.out;

  const std::string picture = svg.read();
  EXPECT_NE(std::string::npos, picture.find("port trace " + trace.path));
  // The picture's caption has no column padding, so word_line cannot be used for it.
  EXPECT_NE(std::string::npos, picture.find("TX N=545 A=3: 436037.5 kHz"));
  // The lint is an extra here and is passed over where xmllint is not installed;
  // EveryPictureParsesWhateverItsTitle insists on it.
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    const ProgramRun lint = run_program("/usr/bin/xmllint", {"--noout", svg.path}, "", PortFd::closed);
    EXPECT_EQ(0, lint.exit_status) << lint.err;
  }
}

// Three separate kinds of damage in one trace. The full output is compared, which also fixes the
// order of the troubles and shows that no counter values are printed without a latch.
TEST(FramedecodeOnLoaders, DamagedTraceIsReportedWithStatusOne) {
  const ProgramRun loader = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
  std::string damaged = loader.port;
  // Index 6 is the seventh write, the rising half of the fourth clock. The 2 keeps the clock line
  // high, so this byte is reported but its clock still counts.
  damaged[6] = 16 + 2;             // write 7: an upper data line high
  // Each clock takes two bytes, so indexes 14 and 15 are the whole eighth clock. Removing both
  // leaves 18 clean clocks rather than a half one.
  damaged.erase(14, 2);            // the clock of N bit 4 lost
  // The last two bytes raise and drop the latch line. The length is now 40 - 2 - 2 = 36, the count
  // the summary must give.
  damaged.resize(damaged.size() - 2);  // and no latch
  const ProgramRun decoded = run_program(DECODER, {"-"}, damaged, PortFd::closed);
  EXPECT_EQ(1, decoded.exit_status);
  EXPECT_EQ(
      "trouble: write 7: byte 18 is not one the loader writes (0, 1, 2, 3, 4, 8, 9, 10, 11)\n"
      "trouble: no latch in the trace: 18 clocks shifted in and never taken\n"
      "36 writes, 0 latches, 2 troubles\n",
      decoded.out);
}

TEST(FramedecodeOnLoaders, TwoRunsInOneTraceAreTwoLatches) {
  const ProgramRun first = run_program(SIM_DIR "/chanset2", {}, "", PortFd::own_pipe);
  const ProgramRun second = run_program(SIM_DIR "/chanset8", {}, "", PortFd::own_pipe);
  const ProgramRun decoded = run_program(DECODER, {}, first.port + second.port, PortFd::closed);
  EXPECT_EQ(0, decoded.exit_status);
  // Write numbers run on through the whole trace, 40 + 39 = 79, while the clock count starts again
  // after each latch and is 19 once more.
  EXPECT_NE(std::string::npos, decoded.out.find("latch 2 at write 79, after 19 clocks\n" +
                                                word_line("TX", 540, 42, "432525")))
      << decoded.out;
  EXPECT_NE(std::string::npos, decoded.out.find("\n80 writes, 2 latches, no trouble\n"));
}

// Status 2 covers both a mistake in the arguments and a file that cannot be opened, which keeps it
// apart from the 1 of a damaged trace. Help that was asked for is a success and goes to standard
// output.
TEST(FramedecodeOnLoaders, BadArgumentsAndMissingFilesGiveStatusTwo) {
  const ProgramRun unknown = run_program(DECODER, {"--frobnicate"}, "", PortFd::closed);
  EXPECT_EQ(2, unknown.exit_status);
  EXPECT_EQ("framedecode: unknown option --frobnicate\nTry 'framedecode --help' for more information.\n", unknown.err);
  EXPECT_EQ("", unknown.out);

  const ProgramRun missing = run_program(DECODER, {"/nonexistent/trace.bin"}, "", PortFd::closed);
  EXPECT_EQ(2, missing.exit_status);
  EXPECT_NE(std::string::npos, missing.err.find("cannot open /nonexistent/trace.bin"));

  const ProgramRun help = run_program(DECODER, {"--help"}, "", PortFd::closed);
  EXPECT_EQ(0, help.exit_status);
  EXPECT_EQ(0u, help.out.find("usage: framedecode"));
}

// Counts newline characters, so a last line without one is not counted. A result of 1 for an error
// text therefore also means that the newline was written.
std::size_t line_count(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::string chanset1_trace() {
  const ProgramRun loader = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
  // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a function
  // that returns a string. After a failure the caller goes on with whatever bytes came.
  EXPECT_EQ(40u, loader.port.size());
  return loader.port;
}

// Output that cannot be written is an error, not a success: a full device,
// a closed descriptor, a reader gone, a file name left empty.
TEST(FramedecodeOutput, WhatCannotBeWrittenIsStatusTwoWithOneLine) {
  const ScratchFile trace("output.trace");
  trace.write(chanset1_trace());
  const std::string t = trace.path;
  // Each row needs a standard output, or an output file, in a state that the shell's redirection
  // or a device sets up. The error is a fragment, and the loop below checks the program's name and
  // the single line for all rows.
  const struct {
    const char* name;
    std::vector<std::string> shell;  // run by sh -c "exec framedecode \"$@\" REDIRECTION"
    const char* redirection;
    const char* error;
  } cases[] = {
      {"help into a full device", {"--help"}, ">/dev/full", "cannot write to standard output: No space left on device"},
      {"report into a full device", {t}, ">/dev/full", "cannot write to standard output: No space left on device"},
      {"report with standard output closed", {t}, ">&-", "cannot write to standard output: Bad file descriptor"},
      {"help with standard output closed", {"--help"}, ">&-", "cannot write to standard output: Bad file descriptor"},
      {"picture into a full device", {"--svg", "/dev/full", t}, ">/dev/null", "cannot write /dev/full: No space left on device"},
      {"VCD into a full device", {"--vcd", "/dev/full", t}, ">/dev/null", "cannot write /dev/full: No space left on device"},
      {"empty picture name", {"--svg", "", t}, "", "--svg needs a file name"},
      {"empty picture name, joined", {"--svg=", t}, "", "--svg needs a file name"},
      {"empty VCD name", {"--vcd", "", t}, "", "--vcd needs a file name"},
      {"picture of a device into a device", {"--svg", "/dev/stdout"}, "</dev/zero >/dev/null", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The word after the script becomes $0, so "$@" begins with the decoder's command. The exec
    // puts the decoder in the shell's place, and the status seen is its own.
    std::vector<std::string> args{"-c", std::string("exec \"$@\" ") + c.redirection, "sh"};
    // The decoder's command may be more than one word, so the words from target_command are added
    // one by one ahead of the case's arguments.
    for (const auto& word : target_command({DECODER})) args.push_back(word);
    args.insert(args.end(), c.shell.begin(), c.shell.end());
    const ProgramRun run = run_program("/bin/sh", args, "", PortFd::closed);
    EXPECT_EQ(2, run.exit_status) << run.out;
    EXPECT_EQ(0u, run.err.find("framedecode: ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.error)) << run.err;
    EXPECT_EQ(1u, line_count(run.err)) << run.err;
  }
  // A reader that has gone: the write fails with EPIPE instead of killing it.
  const ProgramRun gone = run_program(DECODER, {"--diagram", t}, "", PortFd::closed, StdoutReader::closed);
  // A process killed by SIGPIPE would have no exit status of 2 and no message, so these two checks
  // together show that the write error was handled.
  EXPECT_EQ(2, gone.exit_status);
  EXPECT_EQ("framedecode: cannot write to standard output: Broken pipe\n", gone.err);
}

// Sets the complaint on success too, so a caller can stream it into its assertion without testing
// the result first.
bool xml_parses(const std::string& path, std::string& complaint) {
  const ProgramRun lint = run_program("/usr/bin/xmllint", {"--noout", path}, "", PortFd::closed);
  complaint = lint.err;
  return lint.exit_status == 0;
}

// Titles and file names are outside text: whatever bytes they hold, the
// picture is well-formed XML and shows U+FFFD for what XML cannot hold.
TEST(FramedecodeOutput, EveryPictureParsesWhateverItsTitle) {
  // Well-formedness is the point of this test, so a machine without the tool fails it instead of
  // passing with nothing checked.
  ASSERT_EQ(0, access("/usr/bin/xmllint", X_OK)) << "xmllint (libxml2-utils) is needed";
  const std::string trace_bytes = chanset1_trace();
  const ScratchFile svg("title.svg");
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string R = "\xEF\xBF\xBD";
  // One replacement character stands for each byte that cannot be used: the cut-off sequence E2 82
  // gives two of them, not one. Markup is expected in its escaped form because the raw file text
  // is searched.
  const struct {
    const char* name;
    std::string title;  // empty: the default, from the trace's file name
    std::string file_part;
    std::string shown;
  } cases[] = {
      {"control character", "ctl\x01", "", "ctl" + R},
      {"invalid UTF-8", "bad \xff\xfe utf-8 \xE2\x82", "", "bad " + R + R + " utf-8 " + R + R},
      {"markup", "a <b> & \"c\" ]]>", "", "a &lt;b&gt; &amp; &quot;c&quot; ]]&gt;"},
      {"file name with a control and latin-1", "", "ctl\x01-\xe9t\xe9", "ctl" + R + "-" + R + "t" + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The odd bytes go into the file name itself, since without --title the picture takes its
    // title from there.
    const ScratchFile trace("title-" + c.file_part + ".trace");
    trace.write(trace_bytes);
    std::vector<std::string> args{"--svg", svg.path};
    // An empty title means that the option is left out altogether, which is how the last row
    // reaches the default title.
    if (!c.title.empty()) args.insert(args.end(), {"--title", c.title});
    args.push_back(trace.path);
    const ProgramRun run = run_program(DECODER, args, "", PortFd::closed);
    EXPECT_EQ(0, run.exit_status) << run.err;
    const std::string picture = svg.read();
    std::string complaint;
    EXPECT_TRUE(xml_parses(svg.path, complaint)) << complaint;
    EXPECT_NE(std::string::npos, picture.find(c.shown)) << picture.substr(0, 800);
  }
}

// The VCD that --vcd writes is a capture framedecode reads back as one, by
// default names or with the lines mapped to the names an analyzer was given.
TEST(FramedecodeVcd, WrittenVcdReadsBackAsTheSameFrame) {
  const ScratchFile trace("vcd.trace");
  const ScratchFile vcd("out.vcd");
  const ScratchFile renamed("renamed.vcd");
  const ScratchFile svg("capture.svg");
  trace.write(chanset1_trace());
  const ProgramRun raw = run_program(DECODER, {"--vcd", vcd.path, trace.path}, "", PortFd::closed);
  ASSERT_EQ(0, raw.exit_status) << raw.err;
  const std::string written = vcd.read();
  // The header comment carries the trace's path exactly as it was given on the command line.
  EXPECT_EQ(0u, written.find("$comment\n  port trace " + trace.path + "\n")) << written.substr(0, 300);
  EXPECT_NE(std::string::npos, written.find("$timescale 1 us $end\n"));
  EXPECT_NE(std::string::npos, written.find("$var wire 1 \" D1 $end\n"));
  // The signs ! " # $ stand for D0 to D3. Everything is low at time 0, then write n falls at time
  // n, and only the lines that change are listed: the first write raises D1 and the second drops
  // it.
  EXPECT_NE(std::string::npos, written.find("\n#0\n$dumpvars\n0! 0\" 0# 0$\n$end\n#1\n1\"\n#2\n0\"\n"));
  // The searched text is five characters long, so this position means that the file ends with it.
  // The forty writes take times 1 to 40, and the closing 41 gives the last level a length.
  EXPECT_EQ(written.size() - 5, written.rfind("\n#41\n"));

  // Keeps the report up to its line of raw bits, that is the latch, TX and RX lines.
  const std::string words = raw.out.substr(0, raw.out.find("  bits"));
  const ProgramRun back = run_program(DECODER, {"--svg", svg.path, vcd.path}, "", PortFd::closed);
  EXPECT_EQ(0, back.exit_status) << back.out;
  // The first lines differ by design, "write 39" against "39 us", so the comparison starts at the
  // first newline and covers just the TX and RX lines.
  EXPECT_EQ(words.substr(words.find('\n')), back.out.substr(back.out.find('\n'), words.size() - words.find('\n')));
  EXPECT_EQ(0u, back.out.find("latch 1 at 39 us, after 19 clocks\n")) << back.out;
  EXPECT_NE(std::string::npos, back.out.find("\n41 steps, 1 latch, no trouble\n"));
  std::string complaint;
  EXPECT_TRUE(xml_parses(svg.path, complaint)) << complaint;
  EXPECT_NE(std::string::npos, svg.read().find("capture " + vcd.path));

  // An analyzer whose channels were named for what they carry.
  std::string text = written;
  // The leading space and the $end tie each match to a signal's declaration. The value changes use
  // the short signs and stay as they are. If a name were not found, replace would throw
  // std::out_of_range and fail the test.
  for (const auto& [from, to] : {std::pair<std::string, std::string>{" D0 $end", " TXD $end"}, {" D1 $end", " CLK $end"},
                                 {" D2 $end", " LE $end"}, {" D3 $end", " RXD $end"}})
    text.replace(text.find(from), from.size(), to);
  renamed.write(text);
  const ProgramRun unnamed = run_program(DECODER, {renamed.path}, "", PortFd::closed);
  EXPECT_EQ(2, unnamed.exit_status);
  EXPECT_NE(std::string::npos, unnamed.err.find(": line 13: no signal named D0 for line D0 (name the lines with --lines)"))
      << unnamed.err;
  EXPECT_EQ(1u, line_count(unnamed.err));
  // The renamed capture comes through standard input this time. The report must still equal the
  // one for the named file, so mapping the lines and changing the source may not alter a single
  // character.
  const ProgramRun mapped = run_program(DECODER, {"--lines", "D0=TXD,D1=CLK,D2=LE,D3=RXD"}, text, PortFd::closed);
  EXPECT_EQ(back.out, mapped.out);
  const ProgramRun bad_map = run_program(DECODER, {"--lines", "D4=X", renamed.path}, "", PortFd::closed);
  EXPECT_EQ(2, bad_map.exit_status);
  EXPECT_NE(std::string::npos, bad_map.err.find("--lines takes D0=NAME")) << bad_map.err;
}

// The capture shown in docs/decoding-a-frame.md and the manual page decodes as they say.
TEST(FramedecodeVcd, TheDocumentedCaptureLoadsChanset1sChannel) {
  const ProgramRun run = run_program(DECODER, {DOCS_DIR "/chanset1-capture.vcd"}, "", PortFd::closed);
  EXPECT_EQ(0, run.exit_status) << run.err;
  // The raw bits can be read against the counters, highest bit first: 1000011101 is 512 + 16 + 8 +
  // 4 + 1 = 541, and 0110010 is 32 + 16 + 2 = 50. The latch time is in nanoseconds because 100500
  // ns is no whole number of microseconds.
  EXPECT_EQ(
      "latch 1 at 100500 ns, after 19 clocks\n" + word_line("TX", 541, 50, "433425") + "\n" +
          word_line("RX", 515, 2, "412025") + ", channel 433425 kHz\n"
          "  bits TX 00 1000011101 0110010, RX 00 1000000011 0000010\n"
          "41 steps, 1 latch, no trouble\n",
      run.out);
}

// The names a folder holds, in order.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& e : std::filesystem::directory_iterator(folder)) found.push_back(e.path().filename().string());
  std::sort(found.begin(), found.end());
  return found;
}

// A folder of its own for a test that looks at every file it holds.
struct ScratchFolder {
  std::string path = make_scratch_dir("framedecode");
  ~ScratchFolder() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  std::vector<std::string> names() const { return names_in(path); }
};

// framedecode run by bash -o pipefail -c "cd FOLDER && exec framedecode ARGS... REDIRECTION", never
// for longer than a minute (a run that hangs is a failure, not a stuck suite).
ProgramRun run_in(const ScratchFolder& folder, const std::vector<std::string>& decoder_args,
                  const std::string& redirection, const std::string& stdin_bytes = "") {
  // The folder becomes $0 and the decoder's words become "$@". The cd comes first, so relative
  // names in the arguments and in the redirection both lie in the folder. With pipefail, a decoder
  // that ends with 2 in front of "| cat" still gives 2, where the pipeline would otherwise report
  // cat's 0. A run killed by the timeout cannot show any of the statuses the tests expect.
  std::vector<std::string> args{"-o", "pipefail", "-c", "cd \"$0\" && exec timeout -s KILL 60 \"$@\" " + redirection,
                                folder.path};
  for (const auto& word : target_command({DECODER})) args.push_back(word);
  args.insert(args.end(), decoder_args.begin(), decoder_args.end());
  return run_program("/bin/bash", args, stdin_bytes, PortFd::closed);
}

// An output may never be the trace, standard output or the other output:
// refused with one line before anything is written, the trace whole and no
// file made.
TEST(FramedecodeOutput, NoOutputIsTheTraceTheReportOrTheOtherOutput) {
  const std::string trace = chanset1_trace();
  // The same file is reached by its name, a symbolic link, a hard link and a redirected
  // descriptor, so comparing path texts would not be enough. The report is appended to the trace
  // with >> because a plain > would let the shell empty the trace before the decoder starts.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* redirection;
    const char* error;
  } cases[] = {
      {"VCD over the trace", {"--vcd", "t.bin", "t.bin"}, "", "--vcd t.bin is the trace being read"},
      {"picture over the trace", {"--svg", "t.bin", "t.bin"}, "", "--svg t.bin is the trace being read"},
      {"VCD over standard input", {"--vcd", "t.bin"}, "<t.bin", "--vcd t.bin is the trace being read"},
      {"through a link", {"--vcd", "link.bin", "t.bin"}, "", "--vcd link.bin is the trace being read"},
      {"through a hard link", {"--svg", "hard.bin", "t.bin"}, "", "--svg hard.bin is the trace being read"},
      {"both outputs one new file", {"--vcd", "same", "--svg", "./same", "t.bin"}, "", "are the same file"},
      {"both outputs one old file", {"--vcd", "old", "--svg", "old", "t.bin"}, "", "are the same file"},
      {"VCD into the report", {"--vcd", "/dev/stdout", "t.bin"}, ">report", "is standard output, which carries the report"},
      {"VCD into the report's pipe", {"--vcd", "/dev/stdout", "t.bin"}, "| cat", "is standard output"},
      {"report into the trace", {"t.bin"}, ">>t.bin", "standard output is the trace being read"},
      {"VCD as standard output", {"--vcd", "-", "t.bin"}, "", "--vcd - : standard output carries the report"},
      {"picture as standard output", {"--svg=-", "t.bin"}, "", "--svg - : standard output carries the report"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so a file damaged or left by one cannot change the next.
    const ScratchFolder folder;
    write_file(folder / "t.bin", trace);
    write_file(folder / "old", "old");
    // The target is relative to the link's own folder, so it leads to the trace beside it.
    std::filesystem::create_symlink("t.bin", folder / "link.bin");
    std::filesystem::create_hard_link(folder / "t.bin", folder / "hard.bin");
    // Taken after the setup, so any later difference comes from the run.
    const auto before = folder.names();
    const ProgramRun run = run_in(folder, c.args, c.redirection);
    EXPECT_EQ(2, run.exit_status) << run.out;
    EXPECT_NE(std::string::npos, run.err.find(c.error)) << run.err;
    EXPECT_EQ(1u, line_count(run.err)) << run.err;
    EXPECT_EQ(trace, read_file(folder / "t.bin"));
    EXPECT_EQ("old", read_file(folder / "old"));
    auto after = folder.names();
    // The shell makes this file for its redirection before the decoder runs, so it does not count
    // as one the decoder made.
    std::erase(after, "report");
    EXPECT_EQ(before, after);
  }
}

// A run that fails leaves the outputs as they were, and no file of its own;
// one that ends, with or without troubles, puts both whole in their place.
TEST(FramedecodeOutput, OnlyAWholeRunReplacesItsOutputs) {
  const std::string trace = chanset1_trace();
  std::string damaged = trace;
  damaged.erase(14, 2);  // a latch after 18 clocks: status 1, the outputs whole
  // A capture read to its end, then a time that goes back: status 2 after the whole report.
  const ScratchFile written("whole.vcd");
  run_program(DECODER, {"--vcd", written.path}, trace, PortFd::closed);
  // The written capture ends at time 41. Going back to time 1 after that is an error found only
  // once the whole frame has been decoded, which is the latest moment a read can fail.
  const std::string capture = written.read() + "#1\n";
  std::string long_trace;
  for (int i = 0; i < 1000; ++i) long_trace += trace;
  // An empty error text is found at position 0 of any string, so those rows check nothing about
  // the message.
  const struct {
    const char* name;
    std::string input;
    std::vector<std::string> args;
    const char* redirection;
    int status;
    const char* error;
  } cases[] = {
      {"report into a full device", trace, {}, ">/dev/full", 2, "cannot write to standard output"},
      {"a capture that cannot be read to its end", capture, {}, ">/dev/null", 2, "time #1 comes after a later one"},
      // A report far beyond what a pipe holds: some of it is written after the reader has gone.
      {"report to a reader gone", long_trace, {"--diagram"}, "| true", 2, ""},
      {"a trace with a trouble", damaged, {}, ">/dev/null", 1, ""},
      {"a good trace", trace, {}, ">/dev/null", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    write_file(folder / "in", c.input);
    write_file(folder / "out.svg", "old picture");
    write_file(folder / "out.vcd", "old vcd");
    // A mode set on purpose, so that the check at the end can tell a kept mode from the one a new
    // file would get.
    chmod((folder / "out.vcd").c_str(), 0640);
    std::vector<std::string> args{"--svg", "out.svg", "--vcd", "out.vcd"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("in");
    const ProgramRun run = run_in(folder, args, std::string(c.redirection));
    EXPECT_EQ(c.status, run.exit_status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.error)) << run.err;
    // The same three names must be there for every status: neither a failed nor a finished run may
    // leave a temporary behind.
    EXPECT_EQ((std::vector<std::string>{"in", "out.svg", "out.vcd"}), folder.names());
    // Status 2 means that neither output was replaced, even where the report had been written in
    // full.
    if (c.status == 2) {
      EXPECT_EQ("old picture", read_file(folder / "out.svg"));
      EXPECT_EQ("old vcd", read_file(folder / "out.vcd"));
      continue;
    }
    std::string complaint;
    EXPECT_TRUE(xml_parses(folder / "out.svg", complaint)) << complaint;
    const std::string vcd = read_file(folder / "out.vcd");
    EXPECT_EQ(0u, vcd.find("$comment\n  port trace in\n")) << vcd.substr(0, 100);
    const ProgramRun back = run_program(DECODER, {folder / "out.vcd"}, "", PortFd::closed);
    // Status 1 is allowed, since the VCD of the damaged trace holds the same damage and is
    // reported again. A 2 would mean that the file could not be read to its end.
    EXPECT_NE(2, back.exit_status) << "the VCD is whole: " << back.err;
    struct stat st {};
    ASSERT_EQ(0, stat((folder / "out.vcd").c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777) << "the replaced file keeps its permissions";
  }
}

// framedecode started on a pipe it reads, with its VCD over an old file
// and its picture a new one, and waiting for more once its temporaries
// are made; the test holds the pipe's other end.
struct WaitingRun {
  pid_t pid = -1;
  int feed = -1;
  WaitingRun(const ScratchFolder& folder, const std::string& trace) {
    int in[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid = start_command({DECODER, "--vcd", folder / "out.vcd", "--svg", folder / "new.svg"}, {in[0], null, null, -1},
                        false);
    close(in[0]);
    close(null);
    feed = in[1];
    if (write(feed, trace.data(), trace.size()) != static_cast<ssize_t>(trace.size())) return;
    // Its temporaries are made before it reads: once it waits for more, they are there.
    for (int i = 0; i < 6000 && child_state(pid) != 'S'; ++i) usleep(10000);
  }
  ~WaitingRun() { close(feed); }
};

// A replaced file of the caller's own keeps its permissions, but never a
// set-user-ID or set-group-ID bit: the picture is no program to run.
TEST(FramedecodeOutput, AReplacedFileKeepsItsPermissionsButNoSetIdBit) {
  const struct {
    mode_t before;
    mode_t after;
  } cases[] = {{0640, 0640}, {0777, 0777}, {06777, 0777}, {04755, 0755}, {02750, 0750}, {01644, 01644}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const ScratchFolder folder;
    write_file(folder / "t.bin", chanset1_trace());
    write_file(folder / "out.svg", "old picture");
    ASSERT_EQ(0, chmod((folder / "out.svg").c_str(), c.before));
    struct stat st {};
    ASSERT_EQ(0, stat((folder / "out.svg").c_str(), &st));
    ASSERT_EQ(c.before, st.st_mode & 07777) << "the set-ID bits as asked";
    const ProgramRun run = run_in(folder, {"--svg", "out.svg", "t.bin"}, ">/dev/null");
    EXPECT_EQ(0, run.exit_status) << run.err;
    ASSERT_EQ(0, stat((folder / "out.svg").c_str(), &st));
    EXPECT_EQ(c.after, st.st_mode & 07777);
    EXPECT_NE("old picture", read_file(folder / "out.svg"));
  }
}

// What takes the old files' places is on the disk first, and so is its
// new name: each temporary written through (fsync) before its rename, the
// folder after it, as strace sees the calls go to the kernel.
TEST(FramedecodeOutput, EachNewFileIsOnTheDiskBeforeItReplacesTheOld) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  const ScratchFolder folder;
  write_file(folder / "t.bin", chanset1_trace());
  write_file(folder / "out.svg", "old picture");
  write_file(folder / "out.vcd", "old vcd");
  // A sanitized build's leak check cannot work under ptrace: it is left out there.
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  const std::string asan_options = std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
  std::vector<std::string> args{"-f", "-qq", "-o", folder / "calls", "-E", "ASAN_OPTIONS=" + asan_options,
                                "-e", "trace=fsync,fdatasync,rename,renameat,renameat2"};
  for (const auto& word : target_command({DECODER, "--svg", folder / "out.svg", "--vcd", folder / "out.vcd", folder / "t.bin"}))
    args.push_back(word);
  const ProgramRun run = run_program("/usr/bin/strace", args, "", PortFd::closed);
  ASSERT_EQ(0, run.exit_status) << run.err;
  std::string calls;
  std::istringstream lines(read_file(folder / "calls"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find(" = 0") == std::string::npos) continue;
    if (line.find("sync(") != std::string::npos) calls += "sync ";
    if (line.find("rename") != std::string::npos)
      calls += line.find("\"out.svg\"") != std::string::npos ? "rename-svg " : "rename-vcd ";
  }
  EXPECT_EQ("sync rename-svg sync sync rename-vcd sync ", calls) << read_file(folder / "calls");
}

// Ended by a signal while it reads, any signal whose default action ends
// it: the old files stay, and nothing of the run's own is left behind.
TEST(FramedecodeOutput, ASignalLeavesTheOldFilesAndNoTemporary) {
  std::vector<int> signals = fatal_signals();
  // Sent by another process; qemu's user mode takes these as faults of its own.
  if (!target_emulated())
    for (const int s : crash_signals()) signals.push_back(s);
  const std::string trace = chanset1_trace();
  for (const int signal_number : signals) {
    SCOPED_TRACE(signal_name(signal_number));
    const ScratchFolder folder;
    write_file(folder / "out.vcd", "old vcd");
    const WaitingRun run(folder, trace);
    EXPECT_EQ(3u, folder.names().size()) << "out.vcd and the two temporaries";
    kill(run.pid, signal_number);
    EXPECT_EQ("signal " + std::to_string(signal_number), describe_status(reap_child(run.pid)));
    EXPECT_EQ((std::vector<std::string>{"out.vcd"}), folder.names());
    EXPECT_EQ("old vcd", read_file(folder / "out.vcd"));
  }
}

// The soft CPU limit reached, as a long trace may reach it: SIGXCPU from
// the kernel ends the run as one sent by hand does.
TEST(FramedecodeOutput, TheCpuLimitLeavesTheOldFilesAndNoTemporary) {
  const ScratchFolder folder;
  write_file(folder / "out.vcd", "old vcd");
  std::string trace = chanset1_trace();
  for (int i = 0; i < 12; ++i) trace += trace;  // 160 KiB a write
  const WaitingRun run(folder, trace);
  const rlimit one_second{1, RLIM_INFINITY};
  ASSERT_EQ(0, prlimit(run.pid, RLIMIT_CPU, &one_second, nullptr));
  // Fed until it ends: seen ended, or its input gone with it.
  ChildEnd end;
  while (!child_ended(run.pid, end)) {
    if (write(run.feed, trace.data(), trace.size()) <= 0) {
      end.status = reap_child(run.pid);
      break;
    }
  }
  EXPECT_EQ("signal " + std::to_string(SIGXCPU), describe_status(end.status));
  EXPECT_EQ((std::vector<std::string>{"out.vcd"}), folder.names());
  EXPECT_EQ("old vcd", read_file(folder / "out.vcd"));
}

// Root with the means to act as another user and to give that user a link.
bool can_act_as_another_user() {
  return geteuid() == 0 && have_capability(CAP_SETUID) && have_capability(CAP_SETGID) && have_capability(CAP_CHOWN);
}

const char* const ROOTS_SECRET = "root's own, for root's eyes\n";

// A folder shared as /tmp is, sticky and open to all, inside a folder of
// the test's own that others may pass through; beside it a folder only
// root may enter, with a file only root may read.
struct StickyFolder : ScratchFolder {
  std::string shared = *this / "shared";
  std::string output = shared + "/out.svg";
  std::string secret = *this / "private/secret";
  StickyFolder() {
    chmod(path.c_str(), 0711);
    mkdir(shared.c_str(), 0777);
    chmod(shared.c_str(), 01777);
    mkdir((*this / "private").c_str(), 0700);
    write_file(secret, ROOTS_SECRET);
    chmod(secret.c_str(), 0600);
    write_file(*this / "t.bin", chanset1_trace());
  }
};

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~mask;
}

// What stands at out.svg in the sticky folder: a file, a link to root's
// file, a link to root's folder (the output then out.svg/secret), or root's
// own link to another link there, theirs, that leads to root's file.
enum class Put { file, link, folder_link, link_to_link };

// In a sticky folder open to all, what another user put there never leads
// root's run to a file of root's, nor lends root's file that user's mode;
// root's own link and own file there are taken as anywhere else.
TEST(FramedecodeOutput, InAStickyFolderAnotherUsersNameLeadsNowhere) {
  if (!can_act_as_another_user()) GTEST_SKIP() << "needs root, with CAP_SETUID, CAP_SETGID and CAP_CHOWN, to act as another user";
  const struct {
    const char* name;
    Put put;
    uid_t owner;      // of the link or the file
    mode_t mode;      // of the file, or of the secret a link leads to
    int status;
    const char* error;
    mode_t mode_after;  // of the file written
  } cases[] = {
      {"another user's link to root's file", Put::link, NOBODY, 0600, 2,
       "framedecode: cannot write --svg shared/out.svg: it is another user's symbolic link in a sticky folder\n", 0600},
      {"root's own link to its file", Put::link, 0, 0640, 0, "", 0640},
      {"another user's link to root's folder", Put::folder_link, NOBODY, 0600, 2,
       "framedecode: cannot write --svg shared/out.svg/secret: it is another user's symbolic link in a sticky "
       "folder\n",
       0600},
      {"root's own link to its folder", Put::folder_link, 0, 0640, 0, "", 0640},
      {"root's link to another user's link to root's file", Put::link_to_link, NOBODY, 0600, 2,
       "framedecode: cannot write --svg shared/out.svg: it is another user's symbolic link in a sticky folder\n", 0600},
      {"root's link to its own link to its file", Put::link_to_link, 0, 0640, 0, "", 0640},
      {"another user's file open to all", Put::file, NOBODY, 0666, 0, "", new_file_mode()},
      {"another user's set-ID file open to all", Put::file, NOBODY, 06777, 0, "", new_file_mode()},
      {"root's own file", Put::file, 0, 0640, 0, "", 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StickyFolder folder;
    if (c.put == Put::file) {
      write_file(folder.output, "theirs");
      ASSERT_EQ(0, chown(folder.output.c_str(), c.owner, c.owner));
      chmod(folder.output.c_str(), c.mode);
    } else if (c.put == Put::link_to_link) {
      std::filesystem::create_symlink(folder.secret, folder.shared + "/theirs");
      ASSERT_EQ(0, lchown((folder.shared + "/theirs").c_str(), c.owner, c.owner));
      std::filesystem::create_symlink("theirs", folder.output);
      chmod(folder.secret.c_str(), c.mode);
    } else {
      std::filesystem::create_symlink(c.put == Put::link ? folder.secret : folder / "private", folder.output);
      ASSERT_EQ(0, lchown(folder.output.c_str(), c.owner, c.owner));
      chmod(folder.secret.c_str(), c.mode);
    }
    const char* const output = c.put == Put::folder_link ? "shared/out.svg/secret" : "shared/out.svg";
    const ProgramRun run = run_in(folder, {"--svg", output, "t.bin"}, ">/dev/null");
    EXPECT_EQ(c.status, run.exit_status) << run.err;
    EXPECT_EQ(c.error, run.err);
    struct stat link {};
    ASSERT_EQ(0, lstat(folder.output.c_str(), &link));
    EXPECT_EQ(c.put != Put::file, S_ISLNK(link.st_mode)) << "a link stays a link, and a file a file";
    const std::string written = c.put == Put::file ? folder.output : folder.secret;
    if (c.status == 0) {
      std::string complaint;
      EXPECT_TRUE(xml_parses(written, complaint)) << complaint;
    } else {
      EXPECT_TRUE(read_file(folder.secret) == ROOTS_SECRET) << "root's file as it was";
    }
    struct stat st {};
    ASSERT_EQ(0, stat(written.c_str(), &st));
    EXPECT_EQ(c.mode_after, st.st_mode & 07777);
    EXPECT_EQ(0u, st.st_uid);
    if (c.put == Put::file) {
      EXPECT_TRUE(read_file(folder.secret) == ROOTS_SECRET) << "root's file as it was";
    }
    auto names = names_in(folder.shared);
    std::erase(names, "theirs");
    EXPECT_EQ((std::vector<std::string>{"out.svg"}), names) << "no temporary left";
    EXPECT_EQ((std::vector<std::string>{"secret"}), names_in(folder / "private")) << "no temporary left";
  }
  // Nor is a device, which root's run would write as it is, reached through
  // another user's link: root's own link to theirs, to /dev/null.
  const StickyFolder folder;
  std::filesystem::create_symlink("/dev/null", folder.shared + "/theirs");
  ASSERT_EQ(0, lchown((folder.shared + "/theirs").c_str(), NOBODY, NOBODY));
  std::filesystem::create_symlink("theirs", folder.output);
  const ProgramRun run = run_in(folder, {"--svg", "shared/out.svg", "t.bin"}, ">/dev/null");
  EXPECT_EQ(2, run.exit_status);
  EXPECT_EQ("framedecode: cannot write --svg shared/out.svg: it is another user's symbolic link in a sticky folder\n",
            run.err);
}

// Another user's loop in the shared folder: the output's name is a file
// of theirs, open to all, then a link to root's file, and so on, each put
// there by rename(2), until the test ends it (or ends itself).
pid_t start_name_flipper(const std::string& shared, const std::string& roots_file) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (!become_nobody() || chdir(shared.c_str()) != 0) _exit(126);
  const int theirs = open("theirs", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (theirs < 0 || fchmod(theirs, 0666) != 0 || write(theirs, "theirs\n", 7) != 7) _exit(126);
  close(theirs);
  const time_t end = time(nullptr) + 300;
  for (long i = 0; (i & 0xffff) != 0 || time(nullptr) < end; ++i) {
    symlink(roots_file.c_str(), "link.new");
    rename("link.new", "out.svg");
    link("theirs", "file.new");
    rename("file.new", "out.svg");
  }
  _exit(0);
}

// The attack on root's run: while root runs framedecode with its picture in
// the shared folder, time after time, another user flips the name between
// a file of theirs and a link to root's private file. Root's file is never
// replaced, and what root puts in place never takes that user's mode.
TEST(FramedecodeOutput, ANameFlippedByAnotherUserNeverReplacesRootsFile) {
  if (!can_act_as_another_user()) GTEST_SKIP() << "needs root, with CAP_SETUID, CAP_SETGID and CAP_CHOWN, to act as another user";
  const StickyFolder folder;
  struct stat secret {};
  ASSERT_EQ(0, stat(folder.secret.c_str(), &secret));
  const pid_t flipper = start_name_flipper(folder.shared, folder.secret);
  for (int i = 0; i < 6000 && access((folder.shared + "/out.svg").c_str(), F_OK) != 0; ++i) usleep(1000);
  constexpr int RUNS = 400;
  int put = 0, link_refused = 0, changed = 0, roots_file_replaced = 0, their_mode_taken = 0;
  for (int run = 0; run < RUNS; ++run) {
    const ProgramRun decoded = run_program(DECODER, {"--svg", folder.output, folder / "t.bin"}, "", PortFd::closed);
    if (decoded.exit_status == 0) {
      ++put;
    } else if (decoded.err.find("it is another user's symbolic link in a sticky folder\n") != std::string::npos) {
      ++link_refused;
    } else if (decoded.err.find("it changed while it was written\n") != std::string::npos) {
      ++changed;
    } else {
      ADD_FAILURE() << "run " << run << ": " << decoded.exit_status << " " << decoded.err;
    }
    struct stat now {};
    if (stat(folder.secret.c_str(), &now) != 0 || now.st_ino != secret.st_ino || (now.st_mode & 07777) != 0600 ||
        read_file(folder.secret) != ROOTS_SECRET) {
      ++roots_file_replaced;
      std::filesystem::remove(folder.secret);
      write_file(folder.secret, ROOTS_SECRET);
      chmod(folder.secret.c_str(), 0600);
      stat(folder.secret.c_str(), &secret);
    }
    // Root's picture, put in place of their file, keeps the user from
    // flipping the name any further: it goes, for the next run.
    struct stat out {};
    if (lstat(folder.output.c_str(), &out) == 0 && S_ISREG(out.st_mode) && out.st_uid == 0) {
      if ((out.st_mode & 07777) != new_file_mode()) ++their_mode_taken;
      unlink(folder.output.c_str());
    }
  }
  kill(flipper, SIGKILL);
  reap_child(flipper);
  std::printf("framedecode against a flipped name: %d runs, %d put in place, %d refused the link, %d found the "
              "name changed; root's file replaced %d times, the user's mode taken %d times\n",
              RUNS, put, link_refused, changed, roots_file_replaced, their_mode_taken);
  EXPECT_EQ(0, roots_file_replaced);
  EXPECT_EQ(0, their_mode_taken);
  EXPECT_LT(0, link_refused + changed) << "the name was never seen flipped";
}

// A signal whoever started framedecode ignored stays ignored (nohup, a
// background job of a shell without job control): it neither ends the run
// nor loses its outputs.
TEST(FramedecodeOutput, ASignalIgnoredAtStartLeavesTheRunToFinish) {
  for (const int signal_number : {SIGINT, SIGHUP, SIGTERM, SIGQUIT}) {
    SCOPED_TRACE(signal_number);
    const ScratchFolder folder;
    write_file(folder / "out.vcd", "old vcd");
    int in[2];
    ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    const pid_t pid = start_prepared({DECODER, "--vcd", folder / "out.vcd", "--svg", folder / "new.svg"},
                                     {in[0], null, null, -1}, [signal_number] {
                                       return std::signal(signal_number, SIG_IGN) != SIG_ERR;
                                     });
    close(in[0]);
    close(null);
    const std::string trace = chanset1_trace();
    ASSERT_EQ(static_cast<ssize_t>(trace.size()), write(in[1], trace.data(), trace.size()));
    for (int i = 0; i < 6000 && child_state(pid) != 'S'; ++i) usleep(10000);
    kill(pid, signal_number);
    // The run goes on: a second frame, then the end of the trace.
    usleep(50000);
    ASSERT_EQ(static_cast<ssize_t>(trace.size()), write(in[1], trace.data(), trace.size()));
    close(in[1]);
    EXPECT_EQ("exit 0", describe_status(reap_child(pid)));
    EXPECT_EQ((std::vector<std::string>{"new.svg", "out.vcd"}), folder.names());
    EXPECT_EQ(0u, read_file(folder / "out.vcd").find("$comment")) << read_file(folder / "out.vcd");
  }
}

// A file-size limit (ulimit -f) below the VCD's size is a failed write, as
// a full disk is: status 2 and one line, the old file kept and no
// temporary left, never the end by SIGXFSZ.
TEST(FramedecodeOutput, AFileSizeLimitIsAFailedWrite) {
  const ScratchFolder folder;
  std::string frames;
  const std::string frame = chanset1_trace();
  while (frames.size() < 40000) frames += frame;
  write_file(folder / "t.bin", frames);
  write_file(folder / "out.vcd", "old vcd");
  std::vector<std::string> args{"-c", "ulimit -f 8 && cd \"$0\" && exec \"$@\" >/dev/null", folder.path};
  for (const auto& word : target_command({DECODER})) args.push_back(word);
  args.insert(args.end(), {"--vcd", "out.vcd", "t.bin"});
  const ProgramRun run = run_program("/bin/bash", args, "", PortFd::closed);
  EXPECT_EQ(2, run.exit_status) << "ended by a signal, or not refused";
  EXPECT_EQ(1, std::count(run.err.begin(), run.err.end(), '\n')) << run.err;
  EXPECT_NE(std::string::npos, run.err.find("File too large")) << run.err;
  EXPECT_EQ((std::vector<std::string>{"out.vcd", "t.bin"}), folder.names());
  EXPECT_EQ("old vcd", read_file(folder / "out.vcd"));
}

// What is not a regular file: a device or a pipe that a program reads is
// written as it is; a pipe that nobody reads, a folder or a name with no
// file are refused at once, before any waiting.
TEST(FramedecodeOutput, DevicesAndPipesAreWrittenWhatCannotBeIsRefused) {
  const std::string trace = chanset1_trace();
  // The order of redirections matters in the pipe row: 3>&1 takes the pipe first, and then
  // standard output goes to the null device, so cat receives the VCD alone. In the FIFO row,
  // 3<>fifo opens both ends at once, which gives the FIFO a reader without blocking the shell.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* redirection;
    int status;
    const char* error;
  } cases[] = {
      {"VCD into the null device", {"--vcd", "/dev/null", "t.bin"}, ">/dev/null", 0, ""},
      {"picture of a file into the null device", {"--svg", "/dev/null"}, "<t.bin >/dev/null", 0, ""},
      {"VCD into a pipe", {"--vcd", "/dev/fd/3", "t.bin"}, "3>&1 >/dev/null | cat >piped.vcd", 0, ""},
      {"VCD into a FIFO with a reader", {"--vcd", "fifo", "t.bin"}, ">/dev/null 3<>fifo", 0, ""},
      {"picture into a FIFO nobody reads", {"--svg", "fifo", "t.bin"}, ">/dev/null", 2,
       "cannot write --svg fifo: it is a pipe that no program reads"},
      {"VCD into a folder", {"--vcd", ".", "t.bin"}, ">/dev/null", 2, "cannot write --vcd .: it is a folder"},
      {"VCD into a missing folder", {"--vcd", "none/x.vcd", "t.bin"}, ">/dev/null", 2,
       "cannot write --vcd none/x.vcd: No such file or directory"},
      {"picture through a dangling link", {"--svg", "dangling", "t.bin"}, ">/dev/null", 2,
       "it is a symbolic link to nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchFolder folder;
    write_file(folder / "t.bin", trace);
    // The FIFO and the dangling link are there in each case, though most rows do not name them.
    ASSERT_EQ(0, mkfifo((folder / "fifo").c_str(), 0600));
    std::filesystem::create_symlink("nothing", folder / "dangling");
    const ProgramRun run = run_in(folder, c.args, c.redirection);
    EXPECT_EQ(c.status, run.exit_status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find(c.error)) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(1u, line_count(run.err)) << run.err;
    }
    if (std::string(c.name) == "VCD into a pipe") {
      // The shell waits for every part of the pipeline, so cat has finished this file by the time
      // run_in returns.
      const std::string vcd = read_file(folder / "piped.vcd");
      EXPECT_EQ(0u, vcd.find("$comment\n  port trace t.bin\n")) << vcd;
      EXPECT_EQ(vcd.size() - 5, vcd.rfind("\n#41\n")) << vcd;
    }
  }
}

// Descriptors left non-blocking by whoever started it: standard input with
// nothing in it yet, standard output full for now. Both are waited for.
TEST(FramedecodeStreams, NonBlockingStandardStreamsAreWaitedFor) {
  const std::string trace = chanset1_trace();
  std::string long_trace;
  for (int i = 0; i < 200; ++i) long_trace += trace;  // a diagram far beyond a pipe's 64 KiB
  const ScratchFolder folder;
  write_file(folder / "long.bin", long_trace);
  // Waits up to a minute (6000 steps of 10 ms) until the child sleeps or has ended. An ended child
  // stays in state Z because it is reaped only further down, so giving up early does not use the
  // whole minute.
  const auto waits_or_ended = [](pid_t pid) {
    for (int i = 0; i < 6000; ++i) {
      const char state = child_state(pid);
      if (state == 'S' || state == 'Z') return;
      usleep(10000);
    }
  };
  for (const bool input_side : {true, false}) {
    SCOPED_TRACE(input_side ? "standard input" : "standard output");
    int in[2];
    int out[2];
    ASSERT_EQ(0, pipe2(in, O_CLOEXEC));
    ASSERT_EQ(0, pipe2(out, O_CLOEXEC));
    // The other side reads a file: the program never waits for it.
    const int file = open_for_reading(folder / "long.bin");
    const int shared = input_side ? in[0] : out[1];
    // The flag belongs to the open pipe end and not to the descriptor number, so the child's copy
    // has it too. The other end of the pipe is separate, and the test's own reads and writes still
    // block.
    fcntl(shared, F_SETFL, fcntl(shared, F_GETFL) | O_NONBLOCK);
    const int err = open_fresh(folder / "err");
    const pid_t pid = start_command({DECODER, "--diagram"}, {input_side ? in[0] : file, out[1], err, -1}, false);
    // The parent's copy of out[1] has to go, or the read loop below would never see the end of the
    // report.
    for (const int fd : {in[0], out[1], file, err}) close(fd);
    // Until it waits (or has given up), nothing comes in, nothing is read.
    waits_or_ended(pid);
    // Feeding runs in a thread of its own because both pipes can fill: if one thread wrote all the
    // input first, the decoder would block on its full output and the writer on its full input.
    // When standard output is the side under test, the thread just closes the unused pipe.
    std::thread feeder([&] {
      std::size_t done = 0;
      while (input_side && done < long_trace.size()) {
        const ssize_t n = write(in[1], long_trace.data() + done, long_trace.size() - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
      }
      // This is the end of input the decoder needs before it can write its summary.
      close(in[1]);
    });
    std::string report;
    char buffer[65536];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    feeder.join();
    EXPECT_EQ("exit 0", describe_status(reap_child(pid))) << read_file(folder / "err");
    // 200 copies of 40 writes make 8000, so a byte lost or repeated around a wait would change the
    // count or bring a trouble.
    EXPECT_NE(std::string::npos, report.find("\n8000 writes, 200 latches, no trouble\n"));
  }
}

// Arguments as Debian's tools take them, and messages that show what came
// from outside without letting it reach the terminal as control bytes.
TEST(FramedecodeArguments, EachMistakeGetsItsOwnPlainLine) {
  const ScratchFolder folder;
  write_file(folder / "t.bin", chanset1_trace());
  write_file(folder / "bad.vcd", "$comment x $end\n$scope module \x1b[2J $end\n$var wire 1 ! D0 $end\n\x1b[31mred $end\n");
  const std::string TRY = "\nTry 'framedecode --help' for more information.\n";
  // Messages are compared whole. In the last row C2 9B is valid UTF-8 but a control character, and
  // FF is not UTF-8, so both are shown as hex, while C3 A9 is printable and stays. The literal is
  // split after \x9b because the 2 would otherwise be read as part of the hex escape.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {"unknown option", {"--frobnicate", "t.bin"}, "framedecode: unknown option --frobnicate" + TRY},
      {"missing value", {"t.bin", "--svg"}, "framedecode: --svg needs a value" + TRY},
      {"two traces", {"t.bin", "t.bin"}, "framedecode: one trace at a time" + TRY},
      {"empty trace name", {""}, "framedecode: the trace's file name is empty\n"},
      {"control bytes in a file name", {"\x1b[2J\x07.bin"}, "framedecode: cannot open \\x1B[2J\\x07.bin: No such file or directory\n"},
      {"control bytes in a VCD", {"bad.vcd"}, "framedecode: bad.vcd: line 4: \"\\x1B[31mred\" outside any $ keyword of the header\n"},
      {"C1 control and bytes no UTF-8", {"\xc2\x9b" "2J-\xff-\xc3\xa9.bin"},
       "framedecode: cannot open \\xC2\\x9B2J-\\xFF-\xc3\xa9.bin: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = run_in(folder, c.args, ">/dev/null");
    EXPECT_EQ(2, run.exit_status);
    EXPECT_EQ(c.err, run.err);
  }
  // Arguments that were refused must not have created anything either.
  EXPECT_EQ((std::vector<std::string>{"bad.vcd", "t.bin"}), folder.names()) << "no file named -";

  const ProgramRun version = run_program(DECODER, {"--version"}, "", PortFd::closed);
  EXPECT_EQ(0, version.exit_status);
  EXPECT_EQ(0u, version.out.find("framedecode (synthloader) ")) << version.out;
  EXPECT_EQ(1u, line_count(version.out));
}

// The help names the twins where they are: beside the build's programs in
// the build tree, under libexec/synthloader of the prefix once installed.
TEST(FramedecodeArguments, HelpNamesTheTwinsWhereTheyAre) {
  const ProgramRun built = run_program(DECODER, {"--help"}, "", PortFd::closed);
  EXPECT_NE(std::string::npos, built.out.find("e.g. " SIM_DIR "/chanset1 3>trace.bin")) << built.out;

  const ScratchFolder prefix;
  std::filesystem::create_directories(prefix / "usr/bin");
  // The same program is copied into a made-up prefix, so a different path in its help can come
  // only from where it lies when it runs.
  std::filesystem::copy_file(DECODER, prefix / "usr/bin/framedecode");
  const ProgramRun installed = run_program(prefix / "usr/bin/framedecode", {"--help"}, "", PortFd::closed);
  EXPECT_EQ(0, installed.exit_status);
  EXPECT_NE(std::string::npos, installed.out.find("e.g. " + prefix.path + "/usr/libexec/synthloader/chanset1 3>trace.bin"))
      << installed.out;
  // The build tree's path must be gone from the installed help, not merely joined by the right
  // one.
  EXPECT_EQ(std::string::npos, installed.out.find(SIM_DIR));
}

// With no trace named and the keyboard as its input, it says what it wants
// instead of waiting for a trace that nobody types.
TEST(FramedecodeArguments, NoTraceFromATerminalIsAskedFor) {
  PtySession s = start_on_pty(DECODER);
  // The time limit turns a decoder that sits waiting for input into a failed assertion below
  // instead of a suite that hangs.
  pump_until_exit(s, std::chrono::seconds(60));
  close_pty(s);
  // Asserted first, because the status means something only once the process has ended.
  ASSERT_TRUE(s.end.ended) << "still waiting for the terminal";
  EXPECT_EQ("exit 2", describe_status(s.end.status));
  EXPECT_NE(std::string::npos, s.output.find("framedecode: no trace named, and standard input is the terminal"))
      << s.output;
}

}  // namespace
