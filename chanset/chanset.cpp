#include "chanset.h"

#include "held_signals.h"
#include "load_core.h"
#include "output.h"
#include "write_whole.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// The build refuses a row whose counter values would not fit, so this is
// only reached by a table the build did not check; even so, a load that did
// not happen must not end like one that did.
[[noreturn]] void end_without_load(const ChannelPreset& preset, const char* what) {
  const std::string line = std::string(preset.program_name) + ": Overflow: " + what + "\n";
  (void)write_whole(STDERR_FILENO, line);
  std::exit(1);
}

}  // namespace

void run_chanset(const ChannelPreset& preset) {
  constexpr float shift_khz = 0.0f;
  // The line leaves in one write: one system call, and one moment at which
  // a blocked console lets the signals in, instead of three.
  {
    const ConsoleGather one_write;
    console_print_text(preset.prefix, PrintSeparator::semicolon);
    console_print_number(preset.frequency_khz, PrintSeparator::semicolon);
    console_print_text(preset.suffix, PrintSeparator::end_of_line);
  }
  const auto plan = compute_load_plan(preset.frequency_khz, shift_khz);
  if (!plan) end_without_load(preset, "the frequency is beyond single precision; nothing was loaded");
  // A signal that came until now is taken before the load, and none while
  // it goes out: the frame is sent whole or not at all.
  signals_take();
  if (!send_load_frame(*plan))
    end_without_load(preset, "a counter value does not fit 32 bits; the load stopped after its lead-in");
}
