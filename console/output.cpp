#include "output.h"

#include "held_signals.h"
#include "number_text.h"
#include "screen_codes.h"
#include "write_whole.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a write to standard output can block for as long as someone
// else decides: a pipe, a socket, a terminal (stopped with Ctrl+S). Not a
// file or /dev/null.
bool stdout_may_block = true;

bool may_block(int fd) {
  struct stat st{};
  if (fstat(fd, &st) != 0) return true;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || isatty(fd) == 1;
}

// A console write that can block (a pipe nobody reads, a full non-blocking
// one) is a wait like the keyboard's: each of its writes and waits runs
// with the held-back signals let in, and a signal that came meanwhile is
// taken right after it, so SIGTERM still ends the program there. Taken
// after every step that recorded one, not only a short write: the handler
// has taken it off the pending set, and the next wait for a key would not
// see it come. The console never writes inside a load frame.
struct LetSignalsIn {
  template <typename Step>
  auto operator()(Step step) const {
    const auto result = signals_let_all_in_during(step);
    const int step_errno = errno;
    if (signals_recorded()) signals_take();
    errno = step_errno;
    return result;
  }
};

// A failed write is ignored: the column moves on as if it had gone out.
void write_stdout(const char* bytes, std::size_t length) {
  if (stdout_may_block) {
    (void)write_whole(STDOUT_FILENO, {bytes, length}, nullptr, LetSignalsIn{});
  } else {
    (void)write_whole(STDOUT_FILENO, {bytes, length});
  }
}

// The console's output, all of it: where the bytes go, the column they
// have brought the cursor to, and the bytes gathered while a ConsoleGather
// lives.
struct ConsoleOutput {
  int column = 0;
  OutputKind kind = OutputKind::stream;
  ConsoleWriter writer = write_stdout;
  int gathers = 0;  // the gathers alive, one inside another
  char gathered[4096];
  std::size_t gathered_length = 0;
};
ConsoleOutput console;

void emit(const char* bytes, std::size_t length) {
  if (console.gathers == 0) {
    console.writer(bytes, length);
    return;
  }
  if (console.gathered_length + length > sizeof console.gathered) {
    if (console.gathered_length > 0) console.writer(console.gathered, console.gathered_length);
    console.gathered_length = 0;
    if (length > sizeof console.gathered) {
      console.writer(bytes, length);
      return;
    }
  }
  std::memcpy(console.gathered + console.gathered_length, bytes, length);
  console.gathered_length += length;
}

// The bytes of one console operation, gathered so that they leave the
// process in one write. Only a text longer than the buffer takes more.
struct Pending {
  char bytes[1024];
  std::size_t length = 0;

  void flush() {
    if (length > 0) emit(bytes, length);
    length = 0;
  }
  void raw(char c) {
    if (length == sizeof bytes) flush();
    bytes[length++] = c;
  }
  void line_end() {
    for (const char c : ROW_END) raw(c);
    console.column = 0;
  }
  void character(char c) {
    // A terminal wraps at the margin: the character lands in column 0 of
    // the next line. A stream has no margin.
    if (console.kind == OutputKind::terminal && console.column >= CONSOLE_WIDTH) line_end();
    raw(c);
    ++console.column;
  }
  void text(std::string_view s) {
    for (char c : s) character(c);
  }
  void blanks(int count) {
    for (int i = 0; i < count; ++i) character(' ');
  }
  ~Pending() { flush(); }
};

void print_item(std::string_view item, PrintSeparator separator) {
  Pending out;
  const auto length = static_cast<long>(item.size());
  if (console.column > 0 && console.column + length > CONSOLE_WIDTH) out.line_end();
  out.text(item);
  switch (separator) {
    case PrintSeparator::semicolon:
      break;
    case PrintSeparator::end_of_line:
      out.line_end();
      break;
    case PrintSeparator::comma: {
      const int n = PRINT_ZONE_WIDTH - console.column % PRINT_ZONE_WIDTH;
      if (console.column > 0 && console.column + n + PRINT_ZONE_WIDTH > CONSOLE_WIDTH)
        out.line_end();
      else
        out.blanks(n);
      break;
    }
  }
}

}  // namespace

// A console that has gone away (a closed pipe) makes writes fail, and a
// failed write is ignored; SIGPIPE is ignored from signals_start on.
void console_start_output() {
  stdout_may_block = may_block(STDOUT_FILENO);
  console_start_output(isatty(STDOUT_FILENO) ? OutputKind::terminal : OutputKind::stream,
                       write_stdout);
}

void console_start_output(OutputKind kind, ConsoleWriter writer) {
  console = ConsoleOutput{};
  console.kind = kind;
  console.writer = writer;
}

OutputKind console_output_kind() { return console.kind; }

void console_print_text(std::string_view text, PrintSeparator separator) {
  print_item(text, separator);
}

void console_print_number(float value, PrintSeparator separator) {
  NumberText number = console_format_number(value);
  number.chars[number.length++] = ' ';
  print_item(number.view(), separator);
}

void console_write_text(std::string_view text) {
  Pending out;
  out.text(text);
}

void console_new_line() {
  Pending out;
  out.line_end();
}

int console_column() { return console.column; }

void console_clear_screen() {
  if (console.kind != OutputKind::terminal) return;
  emit(CLEAR_SCREEN.data(), CLEAR_SCREEN.size());
  console.column = 0;
}

void console_bell() {
  emit(&BELL, 1);
}

ConsoleGather::ConsoleGather() { ++console.gathers; }

ConsoleGather::~ConsoleGather() {
  if (console.gathers > 0) --console.gathers;
  if (console.gathers > 0) return;
  if (console.gathered_length > 0) console.writer(console.gathered, console.gathered_length);
  console.gathered_length = 0;
}

void console_write_control(std::string_view bytes) { emit(bytes.data(), bytes.size()); }

void console_write_laid_out(std::string_view bytes, int column_after) {
  emit(bytes.data(), bytes.size());
  console.column = column_after;
}
