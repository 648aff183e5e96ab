/*
 * Finds how a field of the timing diagram is drawn by searching a small constant table for its
 * row.
 */
#include "timing_diagram.h"

#include <iterator>

namespace {

constexpr FieldLook FIELD_LOOKS[] = {
    {"none", "", Field::none, ' ', false},
    {"#e3e3e3", "lead", Field::lead_in, 'l', false},
    {"#d6e6f5", "N", Field::n, 'N', true},
    {"#d8efd8", "A", Field::a, 'A', true},
    {"#eadcf2", "latch", Field::latch, 'L', false},
};

}  // namespace

std::string line_look(const PortLine& line) { return std::string(line.name) + " " + line.label; }

const FieldLook& field_look(Field field) {
  for (const FieldLook& look : FIELD_LOOKS)
    if (look.field == field) return look;
  // A field without a row gets the blank first one.
  return FIELD_LOOKS[0];
}
