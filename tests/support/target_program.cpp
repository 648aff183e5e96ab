#include "target_program.h"

#include <elf.h>
#include <fstream>
#include <sstream>

namespace {

// The words of the emulator, none in a native build.
const std::vector<std::string> EMULATOR{TARGET_EMULATOR};

// The ELF machine number of an executable file, 0 when it is none (a
// script, say). An ELF header's e_machine is a 16-bit field at offset 18,
// in the byte order the header's sixth byte names.
unsigned elf_machine(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char head[20] = {};
  if (!file.read(reinterpret_cast<char*>(head), sizeof head)) return 0;
  if (head[0] != ELFMAG0 || head[1] != ELFMAG1 || head[2] != ELFMAG2 || head[3] != ELFMAG3) return 0;
  return head[EI_DATA] == ELFDATA2MSB ? unsigned{head[18]} << 8 | head[19] : unsigned{head[19]} << 8 | head[18];
}

// A program built for the target is one for the machine this test program
// was built for; under the emulator /proc/self/exe is the test program
// itself, not the emulator.
bool built_for_target(const std::string& path) {
  static const unsigned target = elf_machine("/proc/self/exe");
  return target != 0 && elf_machine(path) == target;
}

std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::vector<std::string> target_command(const std::vector<std::string>& argv) {
  if (EMULATOR.empty() || argv.empty() || !built_for_target(argv[0])) return argv;
  std::vector<std::string> words = EMULATOR;
  words.insert(words.end(), argv.begin(), argv.end());
  return words;
}

std::string target_shell_command(const std::string& path) {
  std::string line;
  for (const auto& word : target_command({path})) line += (line.empty() ? "" : " ") + shell_quoted(word);
  return line;
}

bool target_emulated() { return !EMULATOR.empty(); }

std::string without_emulator_report(const std::string& err) {
  if (EMULATOR.empty()) return err;
  std::istringstream lines(err);
  std::string kept;
  std::string line;
  while (std::getline(lines, line)) {
    const bool report = line.rfind("qemu: uncaught target signal ", 0) == 0;
    if (!report) kept += line + (lines.eof() ? "" : "\n");
  }
  return kept;
}
