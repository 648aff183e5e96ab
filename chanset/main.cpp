// chanset<N>: CHANSET_ROW, fixed by the build, picks this program's channel.
#include "chanset.h"
#include "held_signals.h"
#include "output.h"
#include "port.h"

// The build read the table once to make one program per row; these hold its
// reading against the table the compiler sees.
static_assert(std::size(CHANNEL_TABLE) == CHANSET_ROWS, "the build counted another number of rows");
static_assert(CHANSET_ROW >= 0 && CHANSET_ROW < std::size(CHANNEL_TABLE));
static_assert(CHANNEL_TABLE[CHANSET_ROW].program_name == CHANSET_NAME, "the build named this row otherwise");

int main() {
  constexpr const ChannelPreset& preset = CHANNEL_TABLE[CHANSET_ROW];
  signals_start();
  open_load_port(preset.program_name.data());
  if (load_port_needs_release()) signals_set_port_release(release_load_port);
  console_start_output();
  run_chanset(preset);
  // A signal held back during the load ends the program now, by that signal.
  signals_take();
  return 0;
}
