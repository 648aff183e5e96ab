// chanset<N>: CHANSET_ROW, fixed by the build, picks this program's channel.
#include "chanset.h"
#include "output.h"
#include "port.h"

static_assert(CHANSET_ROW >= 0 && CHANSET_ROW < std::size(CHANNEL_TABLE));

int main() {
  constexpr const ChannelPreset& preset = CHANNEL_TABLE[CHANSET_ROW];
  open_load_port(preset.program_name.data());
  console_start_output();
  run_chanset(preset);
  return 0;
}
