// framedecode as a real process on real traces: each fixed-channel loader's
// simulated twin writes its frame on its own pipe, and the decoder must read
// back the counter values and frequencies of that loader's channel.
#include "support/run_program.h"
#include "support/scratch_files.h"
#include "support/target_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const std::string DECODER = BIN_DIR "/framedecode";

struct Channel {
  const char* program;
  unsigned tx_n, tx_a;
  const char* tx_khz;
  unsigned rx_n, rx_a;
  const char* rx_khz;
  const char* channel_khz;
};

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

std::string word_line(const char* side, unsigned n, unsigned a, const char* khz) {
  char text[128];
  std::snprintf(text, sizeof text, "  %s N=%-4u A=%-3u  %s kHz", side, n, a, khz);
  return text;
}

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
    ASSERT_EQ(0, loader.exit_status);
    ASSERT_EQ(40u, loader.port.size());

    const ProgramRun decoded = run_program(DECODER, {}, loader.port, PortFd::closed);
    EXPECT_EQ(0, decoded.exit_status) << decoded.out;
    EXPECT_EQ("", decoded.err);
    const std::string expected = "latch 1 at write 39, after 19 clocks\n" +
                                 word_line("TX", c.tx_n, c.tx_a, c.tx_khz) + "\n" +
                                 word_line("RX", c.rx_n, c.rx_a, c.rx_khz) + ", channel " + c.channel_khz + " kHz\n";
    EXPECT_EQ(0u, decoded.out.find(expected)) << decoded.out;
    EXPECT_NE(std::string::npos, decoded.out.find("\n40 writes, 1 latch, no trouble\n")) << decoded.out;
  }
}

TEST(FramedecodeOnLoaders, ReadsATraceFileAndDrawsIt) {
  const ProgramRun loader = run_program(SIM_DIR "/chanset6", {}, "", PortFd::own_pipe);
  const ScratchFile trace("chanset6.trace");
  const ScratchFile svg("chanset6.svg");
  trace.write(loader.port);

  const ProgramRun decoded = run_program(DECODER, {"--diagram", "--svg", svg.path, trace.path}, "", PortFd::closed);
  EXPECT_EQ(0, decoded.exit_status);
  EXPECT_NE(std::string::npos, decoded.out.find(word_line("TX", 545, 3, "436037.5"))) << decoded.out;
  EXPECT_NE(std::string::npos, decoded.out.find("\nD1 clock ")) << decoded.out;
  EXPECT_NE(std::string::npos, decoded.out.find("\nfield        l l N N N N N N N N N N A A A A A A A L\n"))
      << decoded.out;

  const std::string picture = svg.read();
  EXPECT_NE(std::string::npos, picture.find("port trace " + trace.path));
  EXPECT_NE(std::string::npos, picture.find("TX N=545 A=3: 436037.5 kHz"));
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    const ProgramRun lint = run_program("/usr/bin/xmllint", {"--noout", svg.path}, "", PortFd::closed);
    EXPECT_EQ(0, lint.exit_status) << lint.err;
  }
}

TEST(FramedecodeOnLoaders, DamagedTraceIsReportedWithStatusOne) {
  const ProgramRun loader = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
  std::string damaged = loader.port;
  damaged[6] = 16 + 2;             // write 7: an upper data line high
  damaged.erase(14, 2);            // the clock of N bit 4 lost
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
  EXPECT_NE(std::string::npos, decoded.out.find("latch 2 at write 79, after 19 clocks\n" +
                                                word_line("TX", 540, 42, "432525")))
      << decoded.out;
  EXPECT_NE(std::string::npos, decoded.out.find("\n80 writes, 2 latches, no trouble\n"));
}

TEST(FramedecodeOnLoaders, BadArgumentsAndMissingFilesGiveStatusTwo) {
  const ProgramRun unknown = run_program(DECODER, {"--frobnicate"}, "", PortFd::closed);
  EXPECT_EQ(2, unknown.exit_status);
  EXPECT_NE(std::string::npos, unknown.err.find("unknown option --frobnicate"));
  EXPECT_NE(std::string::npos, unknown.err.find("usage: framedecode"));
  EXPECT_EQ("", unknown.out);

  const ProgramRun missing = run_program(DECODER, {"/nonexistent/trace.bin"}, "", PortFd::closed);
  EXPECT_EQ(2, missing.exit_status);
  EXPECT_NE(std::string::npos, missing.err.find("cannot open /nonexistent/trace.bin"));

  const ProgramRun help = run_program(DECODER, {"--help"}, "", PortFd::closed);
  EXPECT_EQ(0, help.exit_status);
  EXPECT_EQ(0u, help.out.find("usage: framedecode"));
}

std::size_t line_count(const std::string& text) {
  std::size_t lines = 0;
  for (const char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::string chanset1_trace() {
  const ProgramRun loader = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
  EXPECT_EQ(40u, loader.port.size());
  return loader.port;
}

// Output that cannot be written is an error, not a success: a full device,
// a closed descriptor, a reader gone, a file name left empty.
TEST(FramedecodeOutput, WhatCannotBeWrittenIsStatusTwoWithOneLine) {
  const ScratchFile trace("output.trace");
  trace.write(chanset1_trace());
  const std::string t = trace.path;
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
    std::vector<std::string> args{"-c", std::string("exec \"$@\" ") + c.redirection, "sh"};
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
  EXPECT_EQ(2, gone.exit_status);
  EXPECT_EQ("framedecode: cannot write to standard output: Broken pipe\n", gone.err);
}

bool xml_parses(const std::string& path, std::string& complaint) {
  const ProgramRun lint = run_program("/usr/bin/xmllint", {"--noout", path}, "", PortFd::closed);
  complaint = lint.err;
  return lint.exit_status == 0;
}

// Titles and file names are outside text: whatever bytes they hold, the
// picture is well-formed XML and shows U+FFFD for what XML cannot hold.
TEST(FramedecodeOutput, EveryPictureParsesWhateverItsTitle) {
  ASSERT_EQ(0, access("/usr/bin/xmllint", X_OK)) << "xmllint (libxml2-utils) is needed";
  const std::string trace_bytes = chanset1_trace();
  const ScratchFile svg("title.svg");
  const std::string R = "\xEF\xBF\xBD";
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
    const ScratchFile trace("title-" + c.file_part + ".trace");
    trace.write(trace_bytes);
    std::vector<std::string> args{"--svg", svg.path};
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
  EXPECT_EQ(0u, written.find("$comment\n  port trace " + trace.path + "\n")) << written.substr(0, 300);
  EXPECT_NE(std::string::npos, written.find("$timescale 1 us $end\n"));
  EXPECT_NE(std::string::npos, written.find("$var wire 1 \" D1 $end\n"));
  EXPECT_NE(std::string::npos, written.find("\n#0\n$dumpvars\n0! 0\" 0# 0$\n$end\n#1\n1\"\n#2\n0\"\n"));
  EXPECT_EQ(written.size() - 5, written.rfind("\n#41\n"));

  const std::string words = raw.out.substr(0, raw.out.find("  bits"));
  const ProgramRun back = run_program(DECODER, {"--svg", svg.path, vcd.path}, "", PortFd::closed);
  EXPECT_EQ(0, back.exit_status) << back.out;
  EXPECT_EQ(words.substr(words.find('\n')), back.out.substr(back.out.find('\n'), words.size() - words.find('\n')));
  EXPECT_EQ(0u, back.out.find("latch 1 at 39 us, after 19 clocks\n")) << back.out;
  EXPECT_NE(std::string::npos, back.out.find("\n41 steps, 1 latch, no trouble\n"));
  std::string complaint;
  EXPECT_TRUE(xml_parses(svg.path, complaint)) << complaint;
  EXPECT_NE(std::string::npos, svg.read().find("capture " + vcd.path));

  // An analyzer whose channels were named for what they carry.
  std::string text = written;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{" D0 $end", " TXD $end"}, {" D1 $end", " CLK $end"},
                                 {" D2 $end", " LE $end"}, {" D3 $end", " RXD $end"}})
    text.replace(text.find(from), from.size(), to);
  renamed.write(text);
  const ProgramRun unnamed = run_program(DECODER, {renamed.path}, "", PortFd::closed);
  EXPECT_EQ(2, unnamed.exit_status);
  EXPECT_NE(std::string::npos, unnamed.err.find(": line 13: no signal named D0 for line D0 (name the lines with --lines)"))
      << unnamed.err;
  EXPECT_EQ(1u, line_count(unnamed.err));
  const ProgramRun mapped = run_program(DECODER, {"--lines", "D0=TXD,D1=CLK,D2=LE,D3=RXD"}, text, PortFd::closed);
  EXPECT_EQ(back.out, mapped.out);
  const ProgramRun bad_map = run_program(DECODER, {"--lines", "D4=X", renamed.path}, "", PortFd::closed);
  EXPECT_EQ(2, bad_map.exit_status);
  EXPECT_NE(std::string::npos, bad_map.err.find("--lines takes D0=NAME")) << bad_map.err;
}

// The capture shown in the README and the manual page decodes as they say.
TEST(FramedecodeVcd, TheDocumentedCaptureLoadsChanset1sChannel) {
  const ProgramRun run = run_program(DECODER, {DOCS_DIR "/chanset1-capture.vcd"}, "", PortFd::closed);
  EXPECT_EQ(0, run.exit_status) << run.err;
  EXPECT_EQ(
      "latch 1 at 100500 ns, after 19 clocks\n" + word_line("TX", 541, 50, "433425") + "\n" +
          word_line("RX", 515, 2, "412025") + ", channel 433425 kHz\n"
          "  bits TX 00 1000011101 0110010, RX 00 1000000011 0000010\n"
          "41 steps, 1 latch, no trouble\n",
      run.out);
}

}  // namespace
