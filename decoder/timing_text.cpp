/*
 * Builds a text timing diagram from decoded steps, block by block: the port lines' levels, then
 * the data bits and a field letter at each clock rise. A rise's field is known only when a later
 * latch takes it or a later rise pushes it out, so blocks wait in a queue with '?' in that place
 * and are written from the front. text_diagram_step adds one column, after which
 * text_diagram_report may attach text to the newest block. text_diagram_finish comes last: it
 * empties the queue and writes the legend.
 */
#include "timing_diagram.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::size_t LABEL_WIDTH = 13;
// Several bytes in UTF-8 but one character on screen, so levels are strings and a row's byte
// length is not its column count.
const char* const HIGH = "\u203e";  // overline
const char* const LOW = "_";

std::string label(std::string_view text) {
  std::string s(text);
  // Pads short text and cuts long text, so column 0 lines up in every row; ruler's arithmetic
  // relies on this exact length.
  s.resize(LABEL_WIDTH, ' ');
  return s;
}

// Step numbers at their columns, each where it fits after the one before.
std::string ruler(const TextBlock& block, bool capture) {
  std::string line = label(capture ? "step" : "write");
  std::size_t free_from = 0;  // first column not yet used, counted within the block
  for (unsigned column = 0; column < block.count; ++column) {
    const std::uint64_t number = block.first + column + 1;
    const bool wanted = number == 1 || number % 5 == 0 || column == 0;
    if (!wanted || column < free_from) continue;
    std::string digits;
    append_number(digits, number);
    // Pads from the columns already filled up to this one: with first = 0, the "1" fills one, so
    // "5" at column 4 gets three spaces. The free_from test keeps this subtraction from wrapping
    // below zero.
    line.append(column - (line.size() - LABEL_WIDTH), ' ');
    line += digits;
    free_from = column + digits.size() + 1;
  }
  return line;
}

void trim_right(std::string& line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
}

void draw_block(TextDiagram& diagram, const TextBlock& block, bool capture, OutputSink& out) {
  std::string text;
  if (block.first != 0) text += "\n";
  text += ruler(block, capture) + "\n";
  for (const PortLine& line : PORT_LINES) {
    text += label(line_look(line));
    for (unsigned i = 0; i < block.count; ++i) text += (block.lines[i] & line.bit) != 0 ? HIGH : LOW;
    text += "\n";
  }
  const std::pair<const char*, const char*> marks[] = {
      {"TX bit in", block.tx}, {"RX bit in", block.rx}, {"field", block.field}};
  for (const auto& [name, row] : marks) {
    std::string line = label(name) + std::string(row, block.count);
    trim_right(line);
    text += line + "\n";
  }
  if (block.undecided != 0) diagram.shown_undecided = true;
  sink_put(out, text);
  sink_put(out, block.report);
}

// The block that holds a column, while it is still held.
TextBlock* block_of(TextDiagram& diagram, std::uint64_t column) {
  if (diagram.blocks.empty() || column < diagram.blocks.front().first) return nullptr;
  // Blocks follow one another without gaps and all but the last are full, so division finds the
  // index: column front.first + TEXT_BLOCK is in block 1.
  const std::uint64_t index = (column - diagram.blocks.front().first) / TEXT_BLOCK;
  return index < diagram.blocks.size() ? &diagram.blocks[index] : nullptr;
}

void decide(TextDiagram& diagram, std::uint64_t column, char mark) {
  TextBlock* block = block_of(diagram, column);
  if (block == nullptr) return;  // drawn already, with '?'
  block->field[column - block->first] = mark;
  // A rise leaves the decoder's pending list once, latched or pushed out, so this stays the number
  // of '?' in the block.
  --block->undecided;
}

void draw_decided(TextDiagram& diagram, bool capture, OutputSink& out) {
  while (!diagram.blocks.empty()) {
    TextBlock& front = diagram.blocks.front();
    const bool decided = front.count == TEXT_BLOCK && front.undecided == 0;
    // An undecided front also holds back finished blocks behind it, which keeps the output in
    // order, until more than TEXT_BLOCKS_HELD are waiting.
    if (!decided && diagram.blocks.size() <= TEXT_BLOCKS_HELD) return;
    draw_block(diagram, front, capture, out);
    diagram.blocks.pop_front();
  }
}

}  // namespace

void text_diagram_step(TextDiagram& diagram, std::uint8_t lines, const StepEvents& events, bool capture, OutputSink& out) {
  // Drawing before the new column is added, not after, lets a report on a block's last column
  // still reach that block.
  draw_decided(diagram, capture, out);
  if (diagram.blocks.empty() || diagram.blocks.back().count == TEXT_BLOCK) {
    diagram.blocks.emplace_back();
    diagram.blocks.back().first = diagram.columns;
  }
  TextBlock& block = diagram.blocks.back();
  const unsigned i = block.count++;
  ++diagram.columns;
  block.lines[i] = lines & LINES_WIRED;
  block.tx[i] = block.rx[i] = block.field[i] = ' ';
  if (events.clock_rose) {
    block.tx[i] = (lines & LINE_TX_DATA) != 0 ? '1' : '0';
    block.rx[i] = (lines & LINE_RX_DATA) != 0 ? '1' : '0';
    block.field[i] = '?';
    ++block.undecided;
    if (events.pushed_out) decide(diagram, events.pushed_column, field_look(Field::none).mark);
  }
  if (events.latched) {
    for (int k = 0; k < events.mark_count; ++k)
      decide(diagram, events.marks[k].column, field_look(events.marks[k].field).mark);
    // A clock rising in the same step as the latch already has its field letter here and keeps it.
    if (block.field[i] == ' ') block.field[i] = field_look(Field::latch).mark;
  }
}

void text_diagram_report(TextDiagram& diagram, std::string_view text) {
  if (!diagram.blocks.empty()) diagram.blocks.back().report.append(text);
}

void text_diagram_finish(TextDiagram& diagram, bool capture, OutputSink& out) {
  // Clocks still undecided at the end are never taken: they have no field.
  for (TextBlock& block : diagram.blocks) {
    for (unsigned i = 0; i < block.count; ++i) {
      if (block.field[i] != '?') continue;
      block.field[i] = field_look(Field::none).mark;
      --block.undecided;
    }
  }
  while (!diagram.blocks.empty()) {
    draw_block(diagram, diagram.blocks.front(), capture, out);
    diagram.blocks.pop_front();
  }
  if (diagram.columns == 0) {
    sink_put(out, "(no writes)\n");
    return;
  }
  sink_put(out, "\nfield: l lead-in, N and A the counter bits, L latch");
  if (diagram.shown_undecided) {
    std::string undecided = ", ? no latch within ";
    append_number(undecided, std::uint64_t{TEXT_BLOCK} * TEXT_BLOCKS_HELD);
    sink_put(out, undecided + " steps");
  }
  sink_put(out, capture ? "; each column is one step\n" : "; each column is one write\n");
}
