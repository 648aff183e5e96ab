// framedecode as a real process on real traces: each fixed-channel loader's
// simulated twin writes its frame on its own pipe, and the decoder must read
// back the counter values and frequencies of that loader's channel.
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

// BIN_DIR, like SIM_DIR and SCRATCH_DIR below, has to be a string literal macro, since it is
// joined to the literal beside it.
const std::string DECODER = BIN_DIR "/framedecode";

// Frequencies are held as text because they are compared with the report's own characters, ".5"
// included.
struct Channel {
  const char* program;
  unsigned tx_n, tx_a;
  const char* tx_khz;
  unsigned rx_n, rx_a;
  const char* rx_khz;
  const char* channel_khz;
};

// Each row can be checked by hand: (64 N + A) times 12.5 kHz, so 541 and 50 give 34674 steps, or
// 433425 kHz. The receive frequency lies 21400 kHz below the channel, and the transmit frequency
// equals it.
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

// Spells out the report's column widths a second time, without using the report's code, so a
// change of layout there fails here.
std::string word_line(const char* side, unsigned n, unsigned a, const char* khz) {
  char text[128];
  std::snprintf(text, sizeof text, "  %s N=%-4u A=%-3u  %s kHz", side, n, a, khz);
  return text;
}

// Owns a path, not an open file: nothing is created until write or another program does so. The
// process id in the name keeps test processes running side by side apart.
struct ScratchFile {
  std::string path;
  explicit ScratchFile(const std::string& name)
      : path(std::string(SCRATCH_DIR "/") + name + "." + std::to_string(getpid())) {}
  ~ScratchFile() { std::remove(path.c_str()); }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before a decoder is started on it.
  void write(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
  // A file that cannot be opened reads as an empty string, which then fails the searches made in
  // it.
  std::string read() const {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST(FramedecodeOnLoaders, EachTwinsFrameDecodesToItsChannel) {
  for (const Channel& c : CHANNELS) {
    SCOPED_TRACE(c.program);
    const ProgramRun loader = run_program(SIM_DIR "/" + std::string(c.program), {}, "", PortFd::own_pipe);
    ASSERT_EQ(0, loader.exit_status);
    // 19 clocks of two writes each, then the latch up and down: 38 + 2. The latch therefore rises
    // at write 39.
    ASSERT_EQ(40u, loader.port.size());

    const ProgramRun decoded = run_program(DECODER, {}, loader.port, PortFd::closed);
    EXPECT_EQ(0, decoded.exit_status) << decoded.out;
    EXPECT_EQ("", decoded.err);
    const std::string expected = "latch 1 at write 39, after 19 clocks\n" +
                                 word_line("TX", c.tx_n, c.tx_a, c.tx_khz) + "\n" +
                                 word_line("RX", c.rx_n, c.rx_a, c.rx_khz) + ", channel " + c.channel_khz + " kHz\n";
    // Position 0 means the report opens with this block, with no trouble line ahead of it.
    EXPECT_EQ(0u, decoded.out.find(expected)) << decoded.out;
    // The leading line end ties the match to a whole line; without it "140 writes" would pass as
    // well.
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
  // One mark for every two writes: 2 lead-in, 10 N and 7 A bits, then the latch, which makes 20
  // marks for 40 writes.
  EXPECT_NE(std::string::npos, decoded.out.find("\nfield        l l N N N N N N N N N N A A A A A A A L\n"))
      << decoded.out;

  const std::string picture = svg.read();
  EXPECT_NE(std::string::npos, picture.find("port trace " + trace.path));
  EXPECT_NE(std::string::npos, picture.find("TX N=545 A=3: 436037.5 kHz"));
  // The check that the picture is well-formed XML depends on the tool being installed; elsewhere
  // the test passes without it.
  if (access("/usr/bin/xmllint", X_OK) == 0) {
    const ProgramRun lint = run_program("/usr/bin/xmllint", {"--noout", svg.path}, "", PortFd::closed);
    EXPECT_EQ(0, lint.exit_status) << lint.err;
  }
}

TEST(FramedecodeOnLoaders, DamagedTraceIsReportedWithStatusOne) {
  const ProgramRun loader = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
  std::string damaged = loader.port;
  // The indexes count from 0 in the undamaged frame, so this change and the next go from front to
  // back, and the cut at the end comes last.
  damaged[6] = 16 + 2;             // write 7: an upper data line high
  damaged.erase(14, 2);            // the clock of N bit 4 lost
  damaged.resize(damaged.size() - 2);  // and no latch
  const ProgramRun decoded = run_program(DECODER, {"-"}, damaged, PortFd::closed);
  EXPECT_EQ(1, decoded.exit_status);
  // The whole output is compared: with no latch there is no latch block. The lost clock leaves 18
  // of 19, and 40 writes less 2 and 2 leave 36.
  EXPECT_EQ(
      "trouble: write 7: byte 18 is not one the loader writes (0, 1, 2, 3, 4, 8, 9, 10, 11)\n"
      "trouble: no latch in the trace: 18 clocks shifted in and never taken\n"
      "36 writes, 0 latches, 2 troubles\n",
      decoded.out);
}

// Write numbers and latch numbers run on across the frames: the second latch is at 40 + 39 = 79.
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

// Status 2 means that no trace could be decoded, as against 1 for a trace with troubles. Usage
// goes to the error output after a bad option, but to standard output with status 0 when it was
// asked for.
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

}  // namespace
