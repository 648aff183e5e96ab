// synthset: the interactive loader.
#include "held_signals.h"
#include "input.h"
#include "output.h"
#include "port.h"
#include "synthset.h"

// run_synthset never returns, so the signal handling, port and console must all be set up before
// it.
int main() {
  signals_start();
  open_load_port("synthset");
  if (load_port_needs_release()) signals_set_port_release(release_load_port);
  console_start_output();
  console_start_input("synthset");
  run_synthset();
}
