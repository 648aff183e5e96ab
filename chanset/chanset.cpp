#include "chanset.h"

#include "held_signals.h"
#include "load_core.h"
#include "output.h"

void run_chanset(const ChannelPreset& preset) {
  constexpr float shift_khz = 0.0f;
  console_print_text(preset.prefix, PrintSeparator::semicolon);
  console_print_number(preset.frequency_khz, PrintSeparator::semicolon);
  console_print_text(preset.suffix, PrintSeparator::end_of_line);
  // The preset frequencies are fixed and valid: neither step can overflow.
  const auto plan = compute_load_plan(preset.frequency_khz, shift_khz);
  // A signal that came until now is taken before the load, and none while
  // it goes out: the frame is sent whole or not at all.
  signals_take();
  if (plan) (void)send_load_frame(*plan);
}
