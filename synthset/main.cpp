// synthset: the interactive loader.
#include "input.h"
#include "output.h"
#include "port.h"
#include "synthset.h"

int main() {
  open_load_port("synthset");
  console_start_output();
  console_start_input("synthset");
  run_synthset();
}
