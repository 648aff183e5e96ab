// SYNTHLOADER_PORT as the programs take it: a value that names no port
// refuses the real program before any port is tried; the twin stands in
// for whichever port is named.
#include "support/expected_frame.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The setting for one test, gone again after it.
struct PortSettingFor {
  explicit PortSettingFor(const char* value) { setenv("SYNTHLOADER_PORT", value, 1); }
  ~PortSettingFor() { unsetenv("SYNTHLOADER_PORT"); }
  PortSettingFor(const PortSettingFor&) = delete;
  PortSettingFor& operator=(const PortSettingFor&) = delete;
};

TEST(PortSetting, AValueNamingNoPortIsRefusedWithTheFormsItTakesAndNothingElseHappens) {
  const char* const values[] = {"/dev/mem", "parport1", "usb:", "\x1b[2J"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const PortSettingFor setting(value);
    for (const char* program : {"chanset1", "synthset"}) {
      SCOPED_TRACE(program);
      const ProgramRun run = run_program(std::string(BIN_DIR "/") + program, {}, "0\r433425\r", PortFd::own_pipe);
      EXPECT_EQ(run.exit_status, 1);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.port, "");
      EXPECT_EQ(run.err.find(std::string(program) + ": SYNTHLOADER_PORT=\""), 0u) << run.err;
      EXPECT_NE(run.err.find("; it takes parport0 (the kernel's driver), usb or usb:SERIAL (a USB bit-bang "
                             "adapter), 0x378 (direct I/O), or leave it unset\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a control byte reached the terminal";
    }
  }
}

TEST(PortSetting, TheTwinLoadsWhateverPortTheSettingNames) {
  for (const char* value : {"usb:A50285BI", "parport0", "0x378", "anything"}) {
    SCOPED_TRACE(value);
    const PortSettingFor setting(value);
    const ProgramRun run = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.port, expected_frame(541, 515, 50, 2));
  }
}

}  // namespace
