// The fixed-channel loaders as real processes: the simulated twins with
// their port bytes on fd 3, and the real programs on a machine without a port.
#include "channel_table.h"
#include "support/expected_frame.h"
#include "support/run_program.h"
#include "support/scratch_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#endif

namespace {

struct Expected {
  std::string_view program;
  const char* line;
  int tx_n, tx_a, rx_n, rx_a;
};

// The channels that ship. A row added to the table later is checked by the
// shape of its line and its frame only.
const Expected expected[] = {
    {"chanset1", "Impostata frequenza  433425  Mhz...", 541, 50, 515, 2},
    {"chanset2", "Impostata frequenza  436000  Mhz...", 545, 0, 518, 16},
    {"chanset3", "Impostata frequenza  435175  Mhz...", 543, 62, 517, 14},
    {"chanset4", "Impostata frequenza  433625  Mhz...", 542, 2, 515, 18},
    {"chanset5", "o.k. for  433475  Mhz", 541, 54, 515, 6},
    {"chanset6", "o.k. for  436037.5  Mhz", 545, 3, 518, 19},
    {"chanset7", "o.k. for test  433975  Mhz", 542, 30, 515, 46},
    {"chanset8", "o.k. for  432525  Mhz", 540, 42, 513, 58},
};

const Expected* expectation_for(std::string_view program) {
  for (const auto& e : expected)
    if (e.program == program) return &e;
  return nullptr;
}

std::string sim(std::string_view name) { return std::string(SIM_DIR "/") + std::string(name); }
std::string real(std::string_view name) { return std::string(BIN_DIR "/") + std::string(name); }

TEST(ChansetPrograms, EveryShippedChannelIsInTheTable) {
  for (const auto& e : expected) {
    bool found = false;
    for (const auto& preset : CHANNEL_TABLE) found = found || preset.program_name == e.program;
    EXPECT_TRUE(found) << e.program;
  }
}

TEST(ChansetPrograms, EachPrintsItsLineAndSendsItsFrame) {
  for (const auto& preset : CHANNEL_TABLE) {
    SCOPED_TRACE(preset.program_name);
    const Expected* e = expectation_for(preset.program_name);
    const std::string path = sim(preset.program_name);
    const ProgramRun first = run_program(path, {}, "", PortFd::own_pipe);
    const std::string line = e ? std::string(e->line) + "\r\n" : first.out;
    const std::string frame = e ? expected_frame(e->tx_n, e->rx_n, e->tx_a, e->rx_a) : first.port;
    if (!e) {
      EXPECT_EQ(0u, line.find(preset.prefix));
      EXPECT_EQ(line.size() - preset.suffix.size() - 2, line.rfind(std::string(preset.suffix) + "\r\n"));
      ASSERT_EQ(40u, frame.size());
      EXPECT_EQ(std::string({4, 0}), frame.substr(38));
    }

    const ProgramRun plain = run_program(path, {}, "", PortFd::own_pipe);
    EXPECT_EQ(0, plain.exit_status);
    EXPECT_EQ(line, plain.out);
    EXPECT_EQ(frame, plain.port);
    EXPECT_EQ("", plain.err);

    // Arguments are ignored, and a second run does it all again.
    const ProgramRun with_args = run_program(path, {"-h", "433425", "--port=0x278"}, "x\r", PortFd::own_pipe);
    EXPECT_EQ(0, with_args.exit_status);
    EXPECT_EQ(line, with_args.out);
    EXPECT_EQ(frame, with_args.port);

    // On one pipe, the whole line comes before the first port byte.
    const ProgramRun shared = run_program(path, {}, "", PortFd::shared_with_stdout);
    EXPECT_EQ(line + frame, shared.out);

    // With fd 3 closed the bytes go nowhere and the run is otherwise the same.
    const ProgramRun closed = run_program(path, {}, "", PortFd::closed);
    EXPECT_EQ(0, closed.exit_status);
    EXPECT_EQ(line, closed.out);
  }
}

// A console write that fails goes unnoticed, and the load still follows.
TEST(ChansetPrograms, LoadFollowsWhenNobodyReadsTheConsole) {
  const ProgramRun run =
      run_program(sim("chanset1"), {}, "", PortFd::own_pipe, StdoutReader::closed);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ(expected_frame(541, 515, 50, 2), run.port);
}

bool machine_has_a_port() {
  struct stat st{};
  if (stat("/dev/parport0", &st) == 0) return true;
#if defined(__x86_64__) || defined(__i386__)
  if (ioperm(0x378, 1, 1) == 0) {
    ioperm(0x378, 1, 0);
    return true;
  }
#endif
  return false;
}

// Whether modprobe would find the module for the running kernel.
bool kernel_has_module(const std::string& name) {
  utsname kernel{};
  if (uname(&kernel) != 0) return false;
  const std::string dep = read_file(std::string("/lib/modules/") + kernel.release + "/modules.dep");
  return dep.find("/" + name + ".ko") != std::string::npos;
}

TEST(ChansetPrograms, RealProgramRefusesWhenThereIsNoPort) {
  if (machine_has_a_port()) GTEST_SKIP() << "this machine has a parallel port";
  for (const auto& preset : CHANNEL_TABLE) {
    SCOPED_TRACE(preset.program_name);
    const ProgramRun run = run_program(real(preset.program_name), {}, "", PortFd::own_pipe);
    EXPECT_EQ(1, run.exit_status);
    EXPECT_EQ("", run.out);
    EXPECT_EQ("", run.port);
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    EXPECT_EQ(0u, run.err.find(std::string(preset.program_name) + ": ")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("/dev/parport0")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("0x378")) << run.err;
    // The remedy names the driver: modprobe where this kernel has its
    // modules, and where it has none, that it has none.
    if (kernel_has_module("parport_pc")) {
      EXPECT_NE(std::string::npos, run.err.find("modprobe")) << run.err;
    } else {
      EXPECT_EQ(std::string::npos, run.err.find("modprobe")) << run.err;
      EXPECT_NE(std::string::npos, run.err.find("no parport")) << run.err;
    }
  }
}

}  // namespace
