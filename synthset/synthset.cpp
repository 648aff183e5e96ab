#include "synthset.h"

#include "input.h"
#include "load_core.h"
#include "output.h"

#include <string_view>

namespace {

constexpr std::string_view SHIFT_PROMPT = "Shift (kHz)     ? ";
constexpr std::string_view FREQUENCY_PROMPT = "Frequenza (kHz) ? ";

// The fatal report's address names the step of the cycle that failed:
// segment 0001 is this main sequence, the offset the step's number.
constexpr std::string_view PLAN_STEP_ADDRESS = "0001:0005";
constexpr std::string_view LOAD_STEP_ADDRESS = "0001:0007";

void print_synthesizer(std::string_view label, float frequency, const CounterPair& counters) {
  console_print_text(label, PrintSeparator::comma);
  console_print_number(frequency, PrintSeparator::end_of_line);
  console_print_text("CntN=", PrintSeparator::comma);
  console_print_number(counters.n, PrintSeparator::comma);
  console_print_text("CntA=", PrintSeparator::comma);
  console_print_number(counters.a, PrintSeparator::end_of_line);
}

}  // namespace

void run_synthset() {
  console_clear_screen();
  console_bell();
  for (;;) {
    const float shift = console_input_number(SHIFT_PROMPT);
    const float frequency = console_input_number(FREQUENCY_PROMPT);
    const auto plan = compute_load_plan(frequency, shift);
    if (!plan) console_fatal_stop(MESSAGE_OVERFLOW, PLAN_STEP_ADDRESS);
    print_synthesizer("Pll TX", plan->tx_frequency, plan->tx);
    print_synthesizer("Pll RX", plan->rx_frequency, plan->rx);
    // Signals from outside are held back except while the console waits
    // for input (see held_signals.h), so a frame always goes out whole.
    if (!send_load_frame(*plan)) console_fatal_stop(MESSAGE_OVERFLOW, LOAD_STEP_ADDRESS);
  }
}
