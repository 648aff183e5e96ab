// synthset end to end with both standard input and standard output as
// pipes: answer bytes in, exact console bytes and exact port bytes (the
// simulated twin's fd 3) out.
#include "support/expected_frame.h"
#include "support/run_program.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string SHIFT = "Shift (kHz)     ? ";
const std::string FREQUENCY = "Frequenza (kHz) ? ";
const std::string CRLF = "\r\n";
const std::string END_OF_INPUT = CRLF + "Input past end of file in module synthset at address 0002:0002" + CRLF;

ProgramRun run_synthset(const std::string& answers) {
  return run_program(SIM_DIR "/synthset", {}, answers, PortFd::own_pipe);
}

// A row of the report: items and labels each followed by a comma, which
// moves on to the next 14-column zone, a whole zone when the item ended on
// a boundary (a 14-character item such as  2.147484E+09 ).
std::string comma(std::string s) { return s + std::string(14 - s.size() % 14, ' '); }
std::string frequency_row(const std::string& label, const std::string& item) {
  return comma(label) + item + CRLF;
}
std::string counter_row(const std::string& n_item, const std::string& a_item) {
  return comma(comma(comma("CntN=") + n_item) + "CntA=") + a_item + CRLF;
}
std::string report(const std::string& tx, const std::string& tx_n, const std::string& tx_a,
                   const std::string& rx, const std::string& rx_n, const std::string& rx_a) {
  return frequency_row("Pll TX", tx) + counter_row(tx_n, tx_a) + frequency_row("Pll RX", rx) +
         counter_row(rx_n, rx_a);
}
std::string cycle(const std::string& shift, const std::string& frequency) {
  return SHIFT + shift + CRLF + FREQUENCY + frequency + CRLF;
}

TEST(SynthsetTranscript, WorkedExample) {
  const ProgramRun run = run_synthset("0\r433425\r");
  // The rows of the example screen, blank for blank.
  const std::string expected = "\a" + cycle("0", "433425") +
                               "Pll TX         433425 \r\n"
                               "CntN=          541          CntA=          50 \r\n"
                               "Pll RX         412025 \r\n"
                               "CntN=          515          CntA=          2 \r\n" +
                               SHIFT + END_OF_INPUT;
  EXPECT_EQ(expected, run.out);
  EXPECT_EQ(expected_frame(541, 515, 50, 2), run.port);
  EXPECT_EQ(0, run.exit_status);
  EXPECT_EQ("", run.err);
}

struct CycleCase {
  const char* name;
  const char* answers;       // one cycle's bytes
  std::string shown;         // the two prompt rows as standard output holds them
  std::string report_rows;
  std::string frame;
};

TEST(SynthsetTranscript, OneCycleEach) {
  const CycleCase cases[] = {
      {"shift moves the transmit side only", "600\r433425\r", cycle("600", "433425"),
       report(" 432825 ", " 541 ", " 2 ", " 412025 ", " 515 ", " 2 "), expected_frame(541, 515, 2, 2)},
      {"fractional frequency", "0\r436037.5\r", cycle("0", "436037.5"),
       report(" 436037.5 ", " 545 ", " 3 ", " 414637.5 ", " 518 ", " 19 "), expected_frame(545, 518, 3, 19)},
      {"Enter alone at both prompts", "\r\r", cycle("", ""),
       report(" 0 ", " 0 ", " 0 ", "-21400 ", "-26 ", "-48 "), expected_frame(0, -26, 0, -48)},
      {"lines ending in CR LF", "0\r\n433425\r\n", cycle("0", "433425"),
       report(" 433425 ", " 541 ", " 50 ", " 412025 ", " 515 ", " 2 "), expected_frame(541, 515, 50, 2)},
      {"shift larger than the frequency", "500000\r433425\r", cycle("500000", "433425"),
       report("-66575 ", "-83 ", "-14 ", " 412025 ", " 515 ", " 2 "), expected_frame(-83, 515, -14, 2)},
      {"counter beyond its field", "0\r900000\r", cycle("0", "900000"),
       report(" 900000 ", " 1125 ", " 0 ", " 878600 ", " 1098 ", " 16 "), expected_frame(1125, 1098, 0, 16)},
      {"N of -2^31, the lowest a counter takes", "0\r-1717986918400\r", cycle("0", "-1717986918400"),
       report("-1.717987E+12 ", "-2.147484E+09 ", " 0 ", "-1.717987E+12 ", "-2.147484E+09 ", " 0 "),
       expected_frame(0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = run_synthset(c.answers);
    EXPECT_EQ("\a" + c.shown + c.report_rows + SHIFT + END_OF_INPUT, run.out);
    EXPECT_EQ(c.frame, run.port);
    EXPECT_EQ(0, run.exit_status);
  }
}

// Answers that are not one number: the messages, and only the prompt that
// got the bad answer comes again.
TEST(SynthsetTranscript, BadAnswersAskAgain) {
  const std::string worked_report = report(" 433425 ", " 541 ", " 50 ", " 412025 ", " 515 ", " 2 ");
  {
    SCOPED_TRACE("overflow at the frequency prompt");
    const ProgramRun run = run_synthset("0\r1e39\r433425\r");
    EXPECT_EQ("\a" + SHIFT + "0\r\n" + FREQUENCY + "1e39\r\n" + "\r\n" + "Overflow\r\n" +
                  "Redo from start\r\n" + FREQUENCY + "433425\r\n" + worked_report + SHIFT + END_OF_INPUT,
              run.out);
    EXPECT_EQ(expected_frame(541, 515, 50, 2), run.port);
  }
  {
    SCOPED_TRACE("invalid at the frequency prompt");
    const ProgramRun run = run_synthset("0\r12a\r433425,\r433425\r");
    EXPECT_EQ("\a" + SHIFT + "0\r\n" + FREQUENCY + "12a\r\n" + "\r\n" + "Redo from start\r\n" + FREQUENCY +
                  "433425,\r\n" + "\r\n" + "Redo from start\r\n" + FREQUENCY + "433425\r\n" + worked_report +
                  SHIFT + END_OF_INPUT,
              run.out);
    EXPECT_EQ(expected_frame(541, 515, 50, 2), run.port);
  }
  {
    SCOPED_TRACE("type mismatch at the shift prompt");
    const ProgramRun run = run_synthset("40000%\r0\r433425\r");
    EXPECT_EQ("\a" + SHIFT + "40000%\r\n" + "\r\n" + "Type mismatch\r\n" + "Redo from start\r\n" +
                  cycle("0", "433425") + worked_report + SHIFT + END_OF_INPUT,
              run.out);
  }
}

TEST(SynthsetTranscript, BreakByte) {
  {
    SCOPED_TRACE("at the shift prompt of the second cycle");
    const ProgramRun run = run_synthset("0\r433425\r\x03" "600\r433425\r");
    EXPECT_EQ("\a" + cycle("0", "433425") + report(" 433425 ", " 541 ", " 50 ", " 412025 ", " 515 ", " 2 ") +
                  SHIFT + "*Break*",
              run.out);
    EXPECT_EQ(expected_frame(541, 515, 50, 2), run.port) << "the first load only";
    EXPECT_EQ(0, run.exit_status);
  }
  {
    SCOPED_TRACE("behind typed text; the shift of the cycle is dropped");
    const ProgramRun run = run_synthset("600\r43\x03");
    EXPECT_EQ("\a" + SHIFT + "600\r\n" + FREQUENCY + "43*Break*", run.out);
    EXPECT_EQ("", run.port);
    EXPECT_EQ(0, run.exit_status);
  }
}

TEST(SynthsetTranscript, EndOfInputInsideALine) {
  const ProgramRun run = run_synthset("0\r4334");
  EXPECT_EQ("\a" + SHIFT + "0\r\n" + FREQUENCY + END_OF_INPUT, run.out);
  EXPECT_EQ("", run.port);
  EXPECT_EQ(0, run.exit_status);
}

TEST(SynthsetTranscript, OverflowWhileComputingThePlan) {
  const ProgramRun run = run_synthset("-3E38\r3E38\r0\r433425\r");
  EXPECT_EQ("\a" + cycle("-3E38", "3E38") + CRLF + "Overflow in module synthset at address 0001:0005" + CRLF,
            run.out);
  EXPECT_EQ("", run.port) << "no byte at all";
  EXPECT_EQ(0, run.exit_status);
}

TEST(SynthsetTranscript, OverflowWhileLoading) {
  struct {
    const char* frequency;
    std::string report_rows;
  } const cases[] = {
      {"2000000000000", report(" 2E+12 ", " 2.5E+09 ", "-656 ", " 2E+12 ", " 2.5E+09 ", "-656 ")},
      {"1717986918400",  // N of 2^31, one past the largest
       report(" 1.717987E+12 ", " 2.147484E+09 ", " 0 ", " 1.717987E+12 ", " 2.147484E+09 ", " 0 ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frequency);
    const ProgramRun run = run_synthset(std::string("0\r") + c.frequency + "\r0\r433425\r");
    EXPECT_EQ("\a" + cycle("0", c.frequency) + c.report_rows + CRLF +
                  "Overflow in module synthset at address 0001:0007" + CRLF,
              run.out);
    EXPECT_EQ(std::string({2, 0, 2, 0}), run.port) << "the lead-in, then nothing";
    EXPECT_EQ(0, run.exit_status);
  }
}

// Stream bytes are typed keys: the accepted text reaches standard output
// when Enter comes.
TEST(SynthsetTranscript, EditingBytesFromAStream) {
  struct Case {
    const char* typed;
    const char* accepted;
  } cases[] = {
      {"12\b3", "13"},              // Backspace
      {"999\x1b" "433425", "433425"}, // ESC erases the line
      {"1\t2", "1       2"},         // Tab to column 8
      {"4\n33425", "433425"},       // a line feed does nothing
      {"\b\b5", "5"},               // Backspace on an empty line: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const ProgramRun run = run_synthset(std::string(c.typed) + "\r");
    EXPECT_EQ("\a" + SHIFT + c.accepted + CRLF + FREQUENCY + END_OF_INPUT, run.out);
  }
}

// 255 characters are taken; the 256th is refused with the bell and the
// line stays as it was.
TEST(SynthsetTranscript, LongestLine) {
  const std::string line = std::string(254, ' ') + "7";
  const ProgramRun run = run_synthset(line + "89\r");
  EXPECT_EQ("\a" + SHIFT + "\a\a" + line + CRLF + FREQUENCY + END_OF_INPUT, run.out);
}

}  // namespace
