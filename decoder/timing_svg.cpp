#include "report.h"
#include "timing_diagram.h"

#include <cstdio>
#include <string>

namespace {

constexpr double STEP = 16;      // pixels per write
constexpr double LEFT = 120;     // room for the line names
constexpr double TOP = 64;       // room for the title
constexpr double BAND = 26;      // the row of fields
constexpr double ROW = 46;       // one line's row
constexpr double SWING = 22;     // height of a high level
constexpr double RULER = 30;

struct Row {
  const char* name;
  const char* pin;
  std::uint8_t line;
  const char* colour;
};
constexpr Row ROWS[] = {
    {"D0 TX data", "pin 2", LINE_TX_DATA, "#c0392b"},
    {"D1 clock", "pin 3", LINE_CLOCK, "#1f2d3d"},
    {"D2 latch", "pin 4", LINE_LATCH, "#8e44ad"},
    {"D3 RX data", "pin 5", LINE_RX_DATA, "#1f6fb2"},
};

std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out.push_back(c);
  }
  return out;
}

std::string text_at(double x, double y, const std::string& body, const char* extra = "") {
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\"" + extra + ">" + escaped(body) + "</text>\n";
}

const char* field_fill(Field field) {
  switch (field) {
    case Field::lead_in:
      return "#e3e3e3";
    case Field::n:
      return "#d6e6f5";
    case Field::a:
      return "#d8efd8";
    case Field::latch:
      return "#eadcf2";
    case Field::none:
      break;
  }
  return "none";
}

std::string field_name(Field field, int bit) {
  switch (field) {
    case Field::lead_in:
      return "lead";
    case Field::n:
      return "N" + std::to_string(bit);
    case Field::a:
      return "A" + std::to_string(bit);
    case Field::latch:
      return "latch";
    case Field::none:
      break;
  }
  return "";
}

std::string summary(const TraceDecode& decode) {
  if (decode.latches.empty()) return "no latch";
  const Latch& l = decode.latches.front();
  const double rx = selected_khz(l.rx);
  std::string s = "TX N=" + std::to_string(l.tx.n) + " A=" + std::to_string(l.tx.a) + ": " +
                  format_khz(selected_khz(l.tx)) + " kHz;  RX N=" + std::to_string(l.rx.n) + " A=" +
                  std::to_string(l.rx.a) + ": " + format_khz(rx) + " kHz (channel " +
                  format_khz(rx + RX_OFFSET_KHZ) + " kHz)";
  if (decode.latches.size() > 1) s += ";  and " + std::to_string(decode.latches.size() - 1) + " more latches";
  return s;
}

}  // namespace

std::string draw_svg_diagram(std::span<const std::uint8_t> bytes, const TraceDecode& decode,
                             const std::string& title) {
  const std::vector<DiagramColumn> columns = diagram_columns(bytes);
  const double width = LEFT + STEP * static_cast<double>(columns.size()) + 24;
  const double rows_top = TOP + BAND + 8;
  const double ruler_top = rows_top + ROW * std::size(ROWS);
  const double height = ruler_top + RULER + 10;
  auto x_of = [](std::size_t i) { return LEFT + STEP * static_cast<double>(i); };

  std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + num(width) + "\" height=\"" + num(height) +
         "\" viewBox=\"0 0 " + num(width) + " " + num(height) +
         "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  svg += text_at(12, 22, title, " font-size=\"15\" font-weight=\"bold\"");
  svg += text_at(12, 42, summary(decode));

  // The fields each bit lands in, two writes (clock up, clock down) per bit.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const DiagramColumn& c = columns[i];
    if (c.field == Field::none) continue;
    svg += "<rect x=\"" + num(x_of(i) + 1) + "\" y=\"" + num(TOP) + "\" width=\"" + num(2 * STEP - 2) +
           "\" height=\"" + num(BAND) + "\" fill=\"" + field_fill(c.field) + "\"/>\n";
    const std::string name = field_name(c.field, c.field_bit);
    svg += text_at(x_of(i) + STEP, TOP + BAND / 2 + 4, name,
                   name.size() > 3 ? " text-anchor=\"middle\" font-size=\"10\"" : " text-anchor=\"middle\" font-size=\"11\"");
    // A guide down through the lines where the bit is taken.
    svg += "<line x1=\"" + num(x_of(i)) + "\" y1=\"" + num(TOP + BAND) + "\" x2=\"" + num(x_of(i)) + "\" y2=\"" +
           num(ruler_top) + "\" stroke=\"#b0b0b0\" stroke-dasharray=\"2,3\"/>\n";
  }

  for (std::size_t r = 0; r < std::size(ROWS); ++r) {
    const Row& row = ROWS[r];
    const double base = rows_top + ROW * static_cast<double>(r) + ROW - 12;  // low level
    svg += text_at(12, base - 6, row.name, " font-weight=\"bold\"");
    svg += text_at(12, base + 8, row.pin, " fill=\"#666666\" font-size=\"10\"");
    svg += "<line x1=\"" + num(LEFT) + "\" y1=\"" + num(base) + "\" x2=\"" + num(width - 24) + "\" y2=\"" +
           num(base) + "\" stroke=\"#eeeeee\"/>\n";
    std::string points = num(LEFT) + "," + num(base);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const double y = (columns[i].lines & row.line) != 0 ? base - SWING : base;
      points += " " + num(x_of(i)) + "," + num(y) + " " + num(x_of(i + 1)) + "," + num(y);
    }
    svg += "<polyline fill=\"none\" stroke=\"" + std::string(row.colour) + "\" stroke-width=\"2\" points=\"" + points +
           "\"/>\n";
    // The bit each data line carries into its synthesizer at each clock.
    if (row.line == LINE_TX_DATA || row.line == LINE_RX_DATA) {
      for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!columns[i].clock_rise) continue;
        const int bit = row.line == LINE_TX_DATA ? columns[i].tx_bit : columns[i].rx_bit;
        svg += text_at(x_of(i) + STEP, base - SWING - 4, std::to_string(bit),
                       " text-anchor=\"middle\" font-size=\"10\" fill=\"#444444\"");
      }
    }
  }

  // Write numbers.
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const std::size_t number = i + 1;
    const double x = x_of(i) + STEP / 2;
    const bool labelled = number == 1 || number % 5 == 0;
    svg += "<line x1=\"" + num(x) + "\" y1=\"" + num(ruler_top) + "\" x2=\"" + num(x) + "\" y2=\"" +
           num(ruler_top + (labelled ? 6 : 3)) + "\" stroke=\"#444444\"/>\n";
    if (labelled) svg += text_at(x, ruler_top + 18, std::to_string(number), " text-anchor=\"middle\" font-size=\"10\"");
  }
  svg += text_at(12, ruler_top + 18, "write", " font-weight=\"bold\"");
  svg += "</svg>\n";
  return svg;
}
