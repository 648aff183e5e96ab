// How a test starts a program of this build. Natively that is the program
// itself; in a cross build (arm64 programs on an x86 machine, say) this
// machine cannot execute them, and each runs through the emulator the build
// names (CMAKE_CROSSCOMPILING_EMULATOR), as CTest runs the test programs.
#pragma once

#include <string>
#include <vector>

// The words that start argv: argv itself, or, when argv[0] is a program for
// the target of a cross build, the emulator's words followed by argv.
std::vector<std::string> target_command(const std::vector<std::string>& argv);

// The same for a command line of sh: each word quoted for the shell.
std::string target_shell_command(const std::string& path);

// Whether the target's programs run under an emulator here.
bool target_emulated();

// What a program of the target wrote on standard error, without the
// emulator's own report of its end: a program ended by a signal that dumps
// core (SIGQUIT, SIGABRT, ...) gets one more line from qemu, "qemu: uncaught
// target signal 3 (Quit) - core dumped", even when no core file is written.
std::string without_emulator_report(const std::string& err);
