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

// The real program run with answers for a load, refused before it loads:
// status 1, nothing on the console and nothing on the port.
ProgramRun run_refused(const char* program) {
  ProgramRun run = run_program(std::string(BIN_DIR "/") + program, {}, "0\r433425\r", PortFd::own_pipe);
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.port, "");
  return run;
}

TEST(PortSetting, AValueNamingNoPortIsRefusedWithTheFormsItTakesAndNothingElseHappens) {
  const char* const values[] = {"/dev/mem", "parport1", "usb:", "\x1b[2J"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const PortSettingFor setting(value);
    for (const char* program : {"chanset1", "synthset"}) {
      SCOPED_TRACE(program);
      const ProgramRun run = run_refused(program);
      EXPECT_EQ(run.err.find(std::string(program) + ": SYNTHLOADER_PORT=\""), 0u) << run.err;
      EXPECT_NE(run.err.find("; it takes parport0 (the kernel's driver), usb or usb:SERIAL (a USB bit-bang "
                             "adapter), gpio:CHIP:D0,D1,D2,D3 (a board's GPIO lines), 0x378 (direct I/O), or leave "
                             "it unset\n"),
                std::string::npos)
          << run.err;
      EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "a control byte reached the terminal";
    }
  }
}

// A GPIO setting that is not of its form is told the form, before any
// chip is looked at: the same line wherever it runs.
TEST(PortSetting, AMalformedGpioSettingIsRefusedWithItsFormAndNothingElseHappens) {
  const char* const values[] = {"gpio", "gpio:", "gpio:gpiochip0", "gpio:gpiochip0:1,2,3", "gpio::1,2,3,4",
                                "gpio:gpiochip0:1,2,,4", "gpio:gpiochip0:1,2,3,4,5"};
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const PortSettingFor setting(value);
    for (const char* program : {"chanset1", "synthset"}) {
      SCOPED_TRACE(program);
      const ProgramRun run = run_refused(program);
      EXPECT_EQ(run.err, std::string(program) + ": SYNTHLOADER_PORT=\"" + value +
                             "\" is not of the form gpio:CHIP:D0,D1,D2,D3: CHIP is a GPIO chip by its device name "
                             "(gpiochip0) or its label, then the lines for D0 (transmit data), D1 (clock), D2 (latch) "
                             "and D3 (receive data), each by its offset on the chip or its name "
                             "(gpio:gpiochip0:17,27,22,23)\n");
    }
  }
}

TEST(PortSetting, TheTwinLoadsWhateverPortTheSettingNames) {
  for (const char* value : {"usb:A50285BI", "parport0", "0x378", "gpio:gpiochip0:17,27,22,23", "anything"}) {
    SCOPED_TRACE(value);
    const PortSettingFor setting(value);
    const ProgramRun run = run_program(SIM_DIR "/chanset1", {}, "", PortFd::own_pipe);
    EXPECT_EQ(run.exit_status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.port, expected_frame(541, 515, 50, 2));
  }
}

}  // namespace
