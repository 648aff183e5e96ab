/*
 * Runs the console output routines with a capturing function in place of a real device and
 * compares the exact bytes they produce. The fixture starts the console before each test, which
 * hands it that function, so the text passes through the console's column tracking and ends up in
 * one shared list. Tests join the list to check the bytes and count its entries to check how they
 * were grouped into writes. Output kind matters, because some rules hold only on a terminal, so
 * tests of those start the console again.
 */
#include "output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// One entry for each call the console makes to the sink, so the size of the list is the number of
// writes.
std::vector<std::string> writes;
void capture(const char* bytes, std::size_t length) { writes.emplace_back(bytes, length); }

std::string written() {
  std::string all;
  for (const auto& w : writes) all += w;
  return all;
}

class ConsoleOutputTest : public ::testing::Test {
 protected:
  // Clearing first means an earlier case cannot leak into the next one; each table row calls this
  // again to begin at column 0.
  void start(OutputKind kind) {
    writes.clear();
    console_start_output(kind, capture);
  }
  // Moves to a column on a fresh line, then forgets what was written.
  void at_column(int column) {
    // The column is reached by really writing that many characters, so this has to follow start(),
    // while the column is still 0.
    console_write_text(std::string(static_cast<std::size_t>(column), 'x'));
    writes.clear();
  }
  void SetUp() override { start(OutputKind::stream); }
};

struct NumberCase {
  float value;
  const char* item;
};

// Values keep at most seven significant digits, and the fixed form is used while seven digits
// suffice: 0.1234567 stays fixed, but 0.01234567 would need eight places after the point and
// becomes 1.234567E-02. The literal 9999999.5f lies halfway between two floats and is already
// 10000000 when it is passed, hence 1E+07.
TEST_F(ConsoleOutputTest, NumberTexts) {
  const NumberCase cases[] = {
      {433425, " 433425 "},        {436037.5f, " 436037.5 "},     {412025, " 412025 "},
      {541, " 541 "},              {50, " 50 "},                  {2, " 2 "},
      {0, " 0 "},                  {-0.0f, " 0 "},                {-1400, "-1400 "},
      {-48, "-48 "},               {12.5f, " 12.5 "},             {0.5f, " .5 "},
      {-0.25f, "-.25 "},           {0.1f, " .1 "},                {1.0f / 3, " .3333333 "},
      {2.0f / 3, " .6666667 "},    {1234567.5f, " 1234568 "},     {9999999, " 9999999 "},
      {10000000, " 1E+07 "},       {12345678, " 1.234568E+07 "},  {123456789.0f, " 1.234568E+08 "},
      {0.0099999998f, " .01 "},    {0.0001f, " .0001 "},          {0.0000001f, " .0000001 "},
      {0.00000001f, " 1E-08 "},    {0.00000015f, " 1.5E-07 "},    {0.1234567f, " .1234567 "},
      {0.01234567f, " 1.234567E-02 "}, {1e38f, " 1E+38 "},
      // Beyond the table: the extremes of single precision, carries and
      // values whose 8th digit sits right at the rounding point.
      {std::numeric_limits<float>::max(), " 3.402823E+38 "},
      {-std::numeric_limits<float>::max(), "-3.402823E+38 "},
      {std::numeric_limits<float>::min(), " 1.175494E-38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
      {9999999.5f, " 1E+07 "},     {999999.94f, " 999999.9 "},    {16777216, " 1.677722E+07 "},
      {-21400, "-21400 "},         {1, " 1 "},                    {0.75f, " .75 "},
      {1234567, " 1234567 "},      {100, " 100 "},                {1e-7f, " .0000001 "},
  };
  for (const auto& c : cases) {
    start(OutputKind::stream);
    console_print_number(c.value, PrintSeparator::semicolon);
    EXPECT_EQ(c.item, written()) << "value " << c.value;
    EXPECT_EQ(1u, writes.size());
  }
}

TEST_F(ConsoleOutputTest, ConfirmationLineOfAFixedChannel) {
  console_print_text("Impostata frequenza ", PrintSeparator::semicolon);
  console_print_number(433425, PrintSeparator::semicolon);
  console_print_text(" Mhz...", PrintSeparator::end_of_line);
  // Both double blanks are right: the text's own blank meets the one a number carries in place of
  // a sign, and the blank after the number meets the one before Mhz.
  EXPECT_EQ("Impostata frequenza  433425  Mhz...\r\n", written());
  EXPECT_EQ(3u, writes.size());
  EXPECT_EQ(0, console_column());
}

TEST_F(ConsoleOutputTest, ReportRowsUseTheZones) {
  console_print_text("CntN=", PrintSeparator::comma);
  console_print_number(541, PrintSeparator::comma);
  console_print_text("CntA=", PrintSeparator::comma);
  console_print_number(50, PrintSeparator::end_of_line);
  console_print_text("Pll TX", PrintSeparator::comma);
  console_print_number(433425, PrintSeparator::end_of_line);
  // Zones are 14 columns wide. CntN= ends at column 5 and gets 9 blanks; the number then takes
  // columns 14 to 18 and gets 9 more to reach 28.
  EXPECT_EQ(
      "CntN=          541          CntA=          50 \r\n"
      "Pll TX         433425 \r\n",
      written());
}

struct FitCase {
  int column;
  std::string item;
  bool is_number;
  PrintSeparator separator;
  const char* expected;
};

// An item must end by column 80: six characters at 74 fit, seven go to a new line, and a number
// counts with both its blanks. A comma pads to the next multiple of 14, a whole zone if already on
// one, but from column 56 on it ends the line.
TEST_F(ConsoleOutputTest, FitAndZoneRules) {
  const FitCase cases[] = {
      {74, "abcdef", false, PrintSeparator::semicolon, "abcdef"},
      {74, "abcdefg", false, PrintSeparator::semicolon, "\r\nabcdefg"},
      {76, "123", true, PrintSeparator::semicolon, "\r\n 123 "},
      {75, "123", true, PrintSeparator::semicolon, " 123 "},
      {0, "", false, PrintSeparator::comma, "              "},
      {13, "", false, PrintSeparator::comma, " "},
      {14, "", false, PrintSeparator::comma, "              "},
      {55, "", false, PrintSeparator::comma, " "},
      {56, "", false, PrintSeparator::comma, "\r\n"},
      {0, "", false, PrintSeparator::end_of_line, "\r\n"},
      {14, "12345678", true, PrintSeparator::comma, " 1.234568E+07               "},
  };
  for (const auto& c : cases) {
    start(OutputKind::stream);
    at_column(c.column);
    if (c.is_number)
      console_print_number(std::stof(c.item), c.separator);
    else
      console_print_text(c.item, c.separator);
    EXPECT_EQ(c.expected, written()) << "column " << c.column << " item '" << c.item << "'";
    // A line end ahead of the item, the item and its padding leave together.
    EXPECT_EQ(1u, writes.size());
  }
}

TEST_F(ConsoleOutputTest, LongItemAtColumnZeroWrapsOnlyOnATerminal) {
  const std::string long_text(100, 'y');
  start(OutputKind::stream);
  console_print_text(long_text, PrintSeparator::semicolon);
  EXPECT_EQ(long_text, written());
  EXPECT_EQ(100, console_column());

  start(OutputKind::terminal);
  console_print_text(long_text, PrintSeparator::semicolon);
  EXPECT_EQ(std::string(80, 'y') + "\r\n" + std::string(20, 'y'), written());
  EXPECT_EQ(20, console_column());
}

// The break at the margin waits for a further character, so a line end arriving first is the only
// one sent.
TEST_F(ConsoleOutputTest, EightyCharactersThenEndOfLineGiveOneLineEnd) {
  start(OutputKind::terminal);
  console_print_text(std::string(80, 'z'), PrintSeparator::end_of_line);
  EXPECT_EQ(std::string(80, 'z') + "\r\n", written());
}

TEST_F(ConsoleOutputTest, BellIsOutsideTheColumnCount) {
  console_print_text("ab", PrintSeparator::semicolon);
  console_bell();
  console_print_text("cd", PrintSeparator::semicolon);
  EXPECT_EQ("ab\acd", written());
  // Two texts of two characters make 4; the bell byte between them adds nothing.
  EXPECT_EQ(4, console_column());
}

// On a stream the call sends nothing and keeps the column; on a terminal it makes one write and
// returns the column to 0.
TEST_F(ConsoleOutputTest, ClearScreenOnlyOnATerminal) {
  at_column(5);
  console_clear_screen();
  EXPECT_EQ("", written());
  EXPECT_EQ(5, console_column());

  start(OutputKind::terminal);
  at_column(5);
  console_clear_screen();
  EXPECT_EQ(1u, writes.size());
  EXPECT_EQ(0, console_column());
}

// A gather inside another (a step that gathers its own bytes, called by an
// operation that gathers) adds to the outer one: nothing leaves when the
// inner one ends, everything in one write when the outer one does, and
// what comes after goes straight out again. More than the buffer holds
// leaves early, in order.
TEST_F(ConsoleOutputTest, GathersNestAndLeaveInOneWrite) {
  {
    // Gathering lasts as long as the object lives, so the braces decide when the bytes leave.
    const ConsoleGather outer;
    console_write_text("ab");
    {
      const ConsoleGather inner;
      console_bell();
      console_new_line();
    }
    EXPECT_TRUE(writes.empty()) << "sent when the inner gather ended";
    console_write_text("cd");
  }
  EXPECT_EQ(std::vector<std::string>{"ab\a\r\ncd"}, writes);
  console_write_text("e");
  EXPECT_EQ((std::vector<std::string>{"ab\a\r\ncd", "e"}), writes);

  writes.clear();
  const std::string long_text(5000, 'x');
  {
    const ConsoleGather gather;
    console_write_text("a");
    console_write_text(long_text);
    console_write_text("b");
  }
  EXPECT_EQ("a" + long_text + "b", written());
  // Only more than one write is required; the exact split is left open.
  EXPECT_GT(writes.size(), 1u);
}

// The minus sign takes the place of the leading blank, while the trailing blank stays.
TEST_F(ConsoleOutputTest, NegativeNumberBetweenTextsHasNoLeadingBlank) {
  console_print_text("a", PrintSeparator::semicolon);
  console_print_number(-48, PrintSeparator::semicolon);
  console_print_text("b", PrintSeparator::semicolon);
  console_print_number(7, PrintSeparator::semicolon);
  console_print_text("c", PrintSeparator::end_of_line);
  EXPECT_EQ("a-48 b 7 c\r\n", written());
}

}  // namespace
