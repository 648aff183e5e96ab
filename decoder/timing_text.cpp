#include "timing_diagram.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t BLOCK_WRITES = 64;
constexpr std::size_t LABEL_WIDTH = 13;
const char* const HIGH = "\u203e";  // overline
const char* const LOW = "_";

struct Row {
  const char* label;
  std::uint8_t line;
};
constexpr Row LINE_ROWS[] = {
    {"D0 TX data", LINE_TX_DATA},
    {"D1 clock", LINE_CLOCK},
    {"D2 latch", LINE_LATCH},
    {"D3 RX data", LINE_RX_DATA},
};

std::string label(const char* text) {
  std::string s(text);
  s.resize(LABEL_WIDTH, ' ');
  return s;
}

// Write numbers at their columns, each where it fits after the one before.
std::string ruler(std::size_t first, std::size_t end) {
  std::string line = label("write");
  std::size_t free_from = 0;  // first column not yet used, counted within the block
  for (std::size_t i = first; i < end; ++i) {
    const std::size_t number = i + 1;
    const std::size_t column = i - first;
    const bool wanted = number == 1 || number % 5 == 0 || i == first;
    const std::string digits = std::to_string(number);
    if (!wanted || column < free_from) continue;
    line.append(column - (line.size() - LABEL_WIDTH), ' ');
    line += digits;
    free_from = column + digits.size() + 1;
  }
  return line;
}

char field_mark(Field field) {
  switch (field) {
    case Field::lead_in:
      return 'l';
    case Field::n:
      return 'N';
    case Field::a:
      return 'A';
    case Field::latch:
      return 'L';
    case Field::none:
      break;
  }
  return ' ';
}

void trim_right(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

}  // namespace

std::string draw_text_diagram(std::span<const std::uint8_t> bytes) {
  const std::vector<DiagramColumn> columns = diagram_columns(bytes);
  std::string text;
  for (std::size_t first = 0; first < columns.size(); first += BLOCK_WRITES) {
    const std::size_t end = std::min(columns.size(), first + BLOCK_WRITES);
    if (first != 0) text += "\n";
    text += ruler(first, end) + "\n";
    for (const Row& row : LINE_ROWS) {
      std::string line = label(row.label);
      for (std::size_t i = first; i < end; ++i) line += (columns[i].lines & row.line) != 0 ? HIGH : LOW;
      text += line + "\n";
    }
    std::string tx = label("TX bit in");
    std::string rx = label("RX bit in");
    std::string field = label("field");
    for (std::size_t i = first; i < end; ++i) {
      const DiagramColumn& c = columns[i];
      tx.push_back(c.clock_rise ? static_cast<char>('0' + c.tx_bit) : ' ');
      rx.push_back(c.clock_rise ? static_cast<char>('0' + c.rx_bit) : ' ');
      field.push_back(field_mark(c.field));
    }
    for (std::string* line : {&tx, &rx, &field}) {
      trim_right(*line);
      text += *line + "\n";
    }
  }
  if (columns.empty()) text = "(no writes)\n";
  else text += "field: l lead-in, N and A the counter bits, L latch; each column is one write\n";
  return text;
}
