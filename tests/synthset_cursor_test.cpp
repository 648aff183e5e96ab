// synthset on a pseudo-terminal, read byte for byte as a terminal emulator
// gets them: the cursor is shown behind each prompt, while a key is
// awaited, and hidden from the Enter that ends an answer until the next
// prompt, so it never flickers over the report rows while the program works.
#include "support/byte_compare.h"
#include "support/pty_session.h"
#include "support/synthset_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using std::chrono::milliseconds;

const std::string PROGRAM = SIM_DIR "/synthset";

// Bytes as the terminal gets them: output processing stays on in raw mode,
// and the driver sends each line feed as CR LF.
std::string as_received(const std::string& written) {
  std::string r;
  for (const char c : written) {
    if (c == '\n') r += '\r';
    r += c;
  }
  return r;
}

TEST(SynthsetCursor, HiddenFromEachEnterUntilTheNextPrompt) {
  PtySession s = start_on_pty(PROGRAM);
  const bool prompted = pump_until_output(s, SHIFT + CURSOR_SHOWN, milliseconds(10000));
  if (!prompted) {
    close_pty(s);
    FAIL() << "no prompt with the cursor shown: " << testing::PrintToString(s.output);
  }
  const std::size_t first_prompt = s.output.find(SHIFT);
  EXPECT_EQ('l', last_cursor_sequence(s.output.substr(0, first_prompt))) << "the cursor shows before the first prompt";
  // Typed ahead all at once: the cursor rules hold whether or not the next
  // key is already waiting.
  type_keys(s, "0\r433425\r");
  const std::string expected =
      as_received(SHIFT + CURSOR_SHOWN + "0" + CURSOR_HIDDEN + CRLF + FREQUENCY + CURSOR_SHOWN + "433425" +
                  CURSOR_HIDDEN + CRLF + REPORT_433425 + SHIFT + CURSOR_SHOWN);
  // Up to the next shift prompt with its cursor shown, or all there is.
  const std::string next_prompt = SHIFT + CURSOR_SHOWN;
  std::size_t next = std::string::npos;
  pump_until(s, [&] { return (next = s.output.find(next_prompt, first_prompt + 1)) != std::string::npos; },
             milliseconds(10000));
  const std::size_t seen_end = next == std::string::npos ? s.output.size() : next + next_prompt.size();
  const std::string seen = s.output.substr(first_prompt, seen_end - first_prompt);
  type_keys(s, "\x03");
  answer_end_dialogue(s);
  close_pty(s);
  EXPECT_TRUE(same_bytes(expected, seen));
  EXPECT_EQ('h', last_cursor_sequence(s.output)) << "the cursor was left hidden";
}

}  // namespace
