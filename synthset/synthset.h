// The interactive loader's main sequence.
#pragma once

// Clears the screen, sounds the bell, then asks for a shift and a
// frequency, reports the plan and loads it, over and over. Never returns:
// the console ends the program (a break, the end of input, a fatal stop).
[[noreturn]] void run_synthset();
