#include "report.h"
#include "timing_diagram.h"
#include "xml_text.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace {

// Every coordinate is a whole number of pixels, so positions far along a
// long trace are written exactly.
constexpr std::uint64_t STEP = 16;   // pixels per step
constexpr std::uint64_t LEFT = 120;  // room for the line names
constexpr std::uint64_t RIGHT = 24;
constexpr std::uint64_t TOP = 64;    // room for the title
constexpr std::uint64_t BAND = 26;   // the row of fields
constexpr std::uint64_t ROW = 46;    // one line's row
constexpr std::uint64_t SWING = 22;  // height of a high level
constexpr std::uint64_t RULER = 30;
constexpr std::uint64_t ROWS_TOP = TOP + BAND + 8;
constexpr std::uint64_t RULER_TOP = ROWS_TOP + PORT_LINE_COUNT * ROW;
constexpr std::uint64_t HEIGHT = RULER_TOP + RULER + 10;

// Each line's colour, in the wiring table's order.
constexpr const char* LINE_COLOURS[] = {"#c0392b", "#1f2d3d", "#8e44ad", "#1f6fb2"};
static_assert(std::size(LINE_COLOURS) == PORT_LINE_COUNT, "a colour for each line of the wiring table");

// Left edge of a step counted from 0: column 3 begins at 120 + 48 = 168.
std::uint64_t x_of(std::uint64_t column) { return LEFT + STEP * column; }
// SVG's y grows downwards, so a high level is base - SWING. Row 0 has its low level at 132 and its
// high level at 110.
std::uint64_t base_of(std::size_t row) { return ROWS_TOP + ROW * row + ROW - 12; }  // the low level

void put(std::string& s, std::uint64_t v) { append_number(s, v); }

// name="v" for each pair.
void attributes(std::string& s, std::initializer_list<std::pair<const char*, std::uint64_t>> values) {
  for (const auto& [name, value] : values) {
    s += ' ';
    s += name;
    s += "=\"";
    put(s, value);
    s += '"';
  }
}

// The body is escaped, but extra goes into the tag as it is: it has to be well-formed attributes
// beginning with a blank.
void text_at(std::string& s, std::uint64_t x, std::uint64_t y, std::string_view body, const char* extra = "") {
  s += "<text";
  attributes(s, {{"x", x}, {"y", y}});
  s += extra;
  s += '>';
  s += xml_escaped(body);
  s += "</text>\n";
}

// The width appears twice, as an attribute and in the viewBox, so the tag's length changes with
// its digits; svg_begin reserves room with that in mind. 40 steps give 120 + 640 + 24 = 784.
std::string start_tag(std::uint64_t columns) {
  const std::uint64_t width = LEFT + STEP * columns + RIGHT;
  std::string s = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  attributes(s, {{"width", width}, {"height", HEIGHT}});
  s += " viewBox=\"0 0 ";
  put(s, width);
  s += ' ';
  put(s, HEIGHT);
  s += "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\" font-size=\"12\">";
  return s;
}

// A field's label, with its bit number where it has one ("N9").
std::string field_name(Field field, int bit) {
  const FieldLook& look = field_look(field);
  std::string label = look.label;
  if (look.numbered) label += std::to_string(bit);
  return label;
}

// The field a bit lands in, over its two steps (clock up, clock down), and
// a guide down through the lines where it is taken.
void draw_field(std::string& s, std::uint64_t column, Field field, int bit) {
  // The column may lie well before the current chunk, as a bit's field is known only at the latch.
  const std::uint64_t x = x_of(column);
  s += "<rect";
  // One pixel is left free on either side, so neighbouring fields stay apart: 30 pixels of the 32
  // that two steps take.
  attributes(s, {{"x", x + 1}, {"y", TOP}, {"width", 2 * STEP - 2}, {"height", BAND}});
  s += " fill=\"";
  s += field_look(field).fill;
  s += "\"/>\n";
  const std::string name = field_name(field, bit);
  text_at(s, x + STEP, TOP + BAND / 2 + 4, name,
          name.size() > 3 ? " text-anchor=\"middle\" font-size=\"10\"" : " text-anchor=\"middle\" font-size=\"11\"");
  s += "<line";
  attributes(s, {{"x1", x}, {"y1", TOP + BAND}, {"x2", x}, {"y2", RULER_TOP}});
  s += " stroke=\"#b0b0b0\" stroke-dasharray=\"2,3\"/>\n";
}

// One chunk of steps: the lines from where the last chunk left them, the
// bit each data line carries in at each clock, and the step numbers.
void draw_chunk(SvgDrawing& svg) {
  const SvgChunk& c = svg.chunk;
  if (c.count == 0) return;
  std::string s;
  const std::uint64_t from = x_of(c.first);
  const std::uint64_t to = x_of(c.first + c.count);
  for (std::size_t r = 0; r < PORT_LINE_COUNT; ++r) {
    const std::uint8_t line = PORT_LINES[r].bit;
    const std::uint64_t base = base_of(r);
    s += "<line";
    attributes(s, {{"x1", from}, {"y1", base}, {"x2", to}, {"y2", base}});
    s += " stroke=\"#eeeeee\"/>\n<polyline fill=\"none\" stroke=\"";
    s += LINE_COLOURS[r];
    s += "\" stroke-width=\"2\" points=\"";
    put(s, from);
    s += ',';
    put(s, (svg.last_lines & line) != 0 ? base - SWING : base);
    for (unsigned i = 0; i < c.count; ++i) {
      const std::uint64_t y = (c.lines[i] & line) != 0 ? base - SWING : base;
      for (const std::uint64_t x : {x_of(c.first + i), x_of(c.first + i + 1)}) {
        s += ' ';
        put(s, x);
        s += ',';
        put(s, y);
      }
    }
    s += "\"/>\n";
    if (line != LINE_TX_DATA && line != LINE_RX_DATA) continue;
    for (unsigned i = 0; i < c.count; ++i) {
      if (!c.rise[i]) continue;
      text_at(s, x_of(c.first + i) + STEP, base - SWING - 4, (c.lines[i] & line) != 0 ? "1" : "0",
              " text-anchor=\"middle\" font-size=\"10\" fill=\"#444444\"");
    }
  }
  for (unsigned i = 0; i < c.count; ++i) {
    const std::uint64_t number = c.first + i + 1;
    const std::uint64_t x = x_of(c.first + i) + STEP / 2;
    const bool labelled = number == 1 || number % 5 == 0;
    s += "<line";
    attributes(s, {{"x1", x}, {"y1", RULER_TOP}, {"x2", x}, {"y2", RULER_TOP + (labelled ? 6 : 3)}});
    s += " stroke=\"#444444\"/>\n";
    if (labelled) text_at(s, x, RULER_TOP + 18, std::to_string(number), " text-anchor=\"middle\" font-size=\"10\"");
  }
  svg.last_lines = c.lines[c.count - 1];
  svg.chunk = SvgChunk{};
  svg.chunk.first = c.first + c.count;
  sink_put(svg.out, s);
}

std::string summary(const SvgDrawing& svg) {
  if (svg.latches == 0) return "no latch";
  const Latch& l = svg.first;
  const double rx = selected_khz(l.rx);
  std::string s = "TX N=" + std::to_string(l.tx.n) + " A=" + std::to_string(l.tx.a) + ": " +
                  format_khz(selected_khz(l.tx)) + " kHz;  RX N=" + std::to_string(l.rx.n) + " A=" +
                  std::to_string(l.rx.a) + ": " + format_khz(rx) + " kHz (channel " +
                  format_khz(rx + RX_SYNTH_BELOW_CHANNEL_KHZ) + " kHz)";
  // The words of a partial latch are not whole, so the numbers built above are replaced; the count
  // of further latches is still added.
  if (l.partial) s = "first latch partial (capture begins inside its frame)";
  if (svg.latches == 2) s += ";  and 1 more latch";
  if (svg.latches > 2) s += ";  and " + std::to_string(svg.latches - 1) + " more latches";
  return s;
}

}  // namespace

SvgDrawing svg_begin(int fd, bool seekable, std::uint64_t known_columns) {
  SvgDrawing svg;
  svg.out = sink_to_fd(fd);
  svg.patch_header = seekable;
  svg.known_columns = known_columns;
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg.header_at = s.size();
  if (seekable) {
    // Room for the start tag of the widest picture; what the real one leaves
    // over stays as blanks between elements, which XML allows.
    svg.header_room = start_tag(625000000000000000ULL).size();  // a width of 20 digits
    s.append(svg.header_room, ' ');
  } else {
    s += start_tag(known_columns);
  }
  s += "\n<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
  for (std::size_t r = 0; r < PORT_LINE_COUNT; ++r) {
    const PortLine& line = PORT_LINES[r];
    const std::uint64_t base = base_of(r);
    text_at(s, 12, base - 6, line_look(line), " font-weight=\"bold\"");
    text_at(s, 12, base + 8, "pin " + std::to_string(line.db25_pin), " fill=\"#666666\" font-size=\"10\"");
  }
  sink_put(svg.out, s);
  return svg;
}

void svg_step(SvgDrawing& svg, std::uint8_t lines, const StepEvents& events) {
  SvgChunk& c = svg.chunk;
  const std::uint64_t column = svg.columns++;
  // Upper bits are dropped; the picture has rows for the four wired lines alone.
  c.lines[c.count] = lines & LINES_WIRED;
  c.rise[c.count] = events.clock_rose;
  ++c.count;
  std::string s;
  if (events.latched) {
    for (int k = 0; k < events.mark_count; ++k) draw_field(s, events.marks[k].column, events.marks[k].field, events.marks[k].bit);
    // When the first mark sits on the latch's own step, its field keeps the place and no latch
    // field is drawn over it.
    if (events.mark_count == 0 || events.marks[0].column != column) draw_field(s, column, Field::latch, 0);
    // The summary spells out the first latch; later ones are just counted.
    if (svg.latches++ == 0) svg.first = events.latch;
  }
  if (!s.empty()) sink_put(svg.out, s);
  // Drawing empties the chunk, which keeps the index above within its arrays.
  if (c.count == TEXT_BLOCK) draw_chunk(svg);
}

bool svg_finish(SvgDrawing& svg, std::string_view title, bool capture) {
  draw_chunk(svg);
  std::string s;
  text_at(s, 12, 22, title, " font-size=\"15\" font-weight=\"bold\"");
  text_at(s, 12, 42, summary(svg));
  text_at(s, 12, RULER_TOP + 18, capture ? "step" : "write", " font-weight=\"bold\"");
  s += "</svg>\n";
  sink_put(svg.out, s);
  // The blanks must have left the sink before the tag is written, or a later flush would put them
  // over it.
  if (!sink_flush(svg.out)) return false;
  if (svg.patch_header) {
    std::string tag = start_tag(svg.columns);
    // Pads with blanks up to the reserved room: a width of 784 has 17 digits fewer than the
    // widest, twice over, so 34 blanks follow the tag.
    tag.resize(svg.header_room, ' ');
    const ssize_t n = pwrite(svg.out.fd, tag.data(), tag.size(), static_cast<off_t>(svg.header_at));
    if (n != static_cast<ssize_t>(tag.size())) {
      // A short write sets no errno, so EIO is reported for it.
      svg.out.error = n < 0 ? errno : EIO;
      return false;
    }
  } else if (svg.columns != svg.known_columns) {
    svg.out.error = ESPIPE;  // the trace was not the length it had when it was opened
    return false;
  }
  return true;
}
