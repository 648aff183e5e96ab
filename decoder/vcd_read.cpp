#include "vcd_read.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// A word of the file in double quotes, for a message.
std::string quoted(std::string_view word) {
  std::string text;
  text.reserve(word.size() + 2);
  text += '"';
  text += word;
  text += '"';
  return text;
}

constexpr std::size_t LONGEST_WORD = 4096;
constexpr std::size_t MOST_WORDS = 16;
constexpr std::size_t LONGEST_PREAMBLE = 4096;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string word_too_long() { return "a word longer than " + std::to_string(LONGEST_WORD) + " bytes"; }

bool fail(VcdReader& r, const std::string& why) {
  if (r.error.empty()) r.error = "line " + std::to_string(r.line_number) + ": " + why;
  return false;
}

// Commands whose words are free text, passed over.
bool is_text_command(std::string_view command) {
  return command == "$comment" || command == "$date" || command == "$version";
}

bool set_timescale(VcdReader& r) {
  std::string text;
  for (const std::string& w : r.words) text += w;
  std::size_t digits = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
  const std::string magnitude = text.substr(0, digits);
  const std::string unit = text.substr(digits);
  static constexpr std::array<std::string_view, 6> UNITS = {"s", "ms", "us", "ns", "ps", "fs"};
  bool known_unit = false;
  for (const std::string_view u : UNITS) known_unit = known_unit || unit == u;
  if (!known_unit || (magnitude != "1" && magnitude != "10" && magnitude != "100"))
    return fail(r, "timescale \"" + text + "\" is not 1, 10 or 100 of s, ms, us, ns, ps or fs");
  r.time_unit = unit;
  r.time_zeros = static_cast<unsigned>(magnitude.size() - 1);
  return true;
}

// The wanted name is the scopes the reading is in, then name.
bool is_scoped_name(const VcdReader& r, std::string_view wanted, std::string_view name) {
  return r.scopes_beyond == 0 && wanted.size() == r.scope_path.size() + name.size() &&
         wanted.substr(0, r.scope_path.size()) == r.scope_path && wanted.substr(r.scope_path.size()) == name;
}

void enter_scope(VcdReader& r, std::string_view name) {
  std::size_t longest = 0;
  for (const std::string& w : r.wanted) longest = std::max(longest, w.size());
  // A path as long as every wanted name leaves no room for a signal's name.
  if (r.scopes_beyond != 0 || r.scope_path.size() + name.size() + 1 >= longest) {
    ++r.scopes_beyond;
    return;
  }
  r.scope_starts.push_back(r.scope_path.size());
  r.scope_path.append(name);
  r.scope_path += '.';
}

void leave_scope(VcdReader& r) {
  if (r.scopes_beyond != 0) {
    --r.scopes_beyond;
  } else if (!r.scope_starts.empty()) {
    r.scope_path.resize(r.scope_starts.back());
    r.scope_starts.pop_back();
  }
}

// $var type size code reference [bits] $end
bool add_var(VcdReader& r) {
  if (r.words.size() < 4) return fail(r, "a $var needs a type, a size, a code and a name");
  std::string name = r.words[3];
  for (std::size_t i = 4; i < r.words.size(); ++i) name += r.words[i];
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    if (!r.ids[k].empty() || (r.wanted[k] != name && !is_scoped_name(r, r.wanted[k], name))) continue;
    if (r.words[1] != "1") return fail(r, "signal " + name + " is " + r.words[1] + " bits wide; a port line is one");
    r.ids[k] = r.words[2];
  }
  return true;
}

bool end_definitions(VcdReader& r) {
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    if (r.ids[k].empty())
      return fail(r, "no signal named " + r.wanted[k] + " for line " + PORT_LINES[k].name +
                         " (name the lines with --lines)");
  }
  r.in_header = false;
  return true;
}

bool end_command(VcdReader& r) {
  bool ok = true;
  if (r.command == "$timescale") ok = set_timescale(r);
  else if (r.command == "$scope") enter_scope(r, r.words.size() >= 2 ? r.words[1] : std::string());
  else if (r.command == "$upscope") leave_scope(r);
  else if (r.command == "$var") ok = add_var(r);
  else if (r.command == "$enddefinitions") ok = end_definitions(r);
  r.command.clear();
  r.words.clear();
  return ok;
}

void step_out(VcdReader& r, std::vector<CaptureStep>& steps) {
  // No step before the first value of a line: a capture begins where its values do.
  if (!r.valued || (r.stepped && r.levels == r.stepped_levels)) return;
  steps.push_back({r.time, r.levels});
  r.stepped = true;
  r.stepped_levels = r.levels;
}

// A signal's code is printable ASCII; false, with the first byte that is
// not, for a code that cannot be one.
bool code_readable(std::string_view id, std::uint8_t& byte) {
  for (const char c : id) {
    if (c < '!' || c > '~') {
      byte = static_cast<std::uint8_t>(c);
      return false;
    }
  }
  return true;
}

void set_level(VcdReader& r, std::string_view id, char value, std::vector<CaptureStep>& steps) {
  std::uint8_t byte = 0;
  if (!code_readable(id, byte)) {
    steps.push_back({r.time, r.levels, true, byte});
    return;
  }
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    if (r.ids[k] != id) continue;
    const std::uint8_t bit = PORT_LINES[k].bit;
    r.valued = true;
    if (value == '1') r.levels = static_cast<std::uint8_t>(r.levels | bit);
    else r.levels = static_cast<std::uint8_t>(r.levels & ~bit);
  }
}

bool body_word(VcdReader& r, std::string_view w, std::vector<CaptureStep>& steps) {
  if (r.want_vector_id) {
    r.want_vector_id = false;
    // A one-bit signal written as a vector: its level is the last bit.
    if (!r.vector_value.empty()) set_level(r, w, r.vector_value.back(), steps);
    return true;
  }
  const char first = w[0];
  if (first == '#') {
    std::uint64_t t = 0;
    const auto [end, ec] = std::from_chars(w.data() + 1, w.data() + w.size(), t);
    if (ec != std::errc() || end != w.data() + w.size() || w.size() == 1)
      return fail(r, quoted(w) + " is not a time");
    if (t < r.time) return fail(r, "time " + std::string(w) + " comes after a later one");
    if (t != r.time) {
      step_out(r, steps);
      r.time = t;
    }
    return true;
  }
  const bool dump_off = r.command == "$dumpoff";
  switch (first) {
    case '0':
    case '1':
    case 'x':
    case 'X':
    case 'z':
    case 'Z':
      if (w.size() < 2) return fail(r, "value change " + quoted(w) + " has no signal");
      if (!dump_off) set_level(r, w.substr(1), first, steps);
      return true;
    case 'b':
    case 'B':
      r.vector_value = dump_off ? std::string() : std::string(w.substr(1));
      r.want_vector_id = true;
      return true;
    case 'r':
    case 'R':
      r.vector_value.clear();  // a real number: no port line is one
      r.want_vector_id = true;
      return true;
    default:
      return fail(r, quoted(w) + " is no time, value change or keyword");
  }
}

bool word(VcdReader& r, std::string_view w, std::vector<CaptureStep>& steps) {
  if (w == "$end") {
    if (r.command.empty()) return fail(r, "$end without a keyword");
    if (r.in_header) return end_command(r);
    r.command.clear();
    return true;
  }
  if (!r.command.empty() && is_text_command(r.command)) return true;
  // Inside a keyword's words only $end is a keyword: a $var's code may begin with $.
  if (w[0] == '$' && r.command.empty()) {
    // In the body, $dumpvars, $dumpall, $dumpon and $dumpoff hold value
    // changes up to their $end.
    r.command = w;
    return true;
  }
  if (r.in_header) {
    if (r.command.empty()) return fail(r, quoted(w) + " outside any $ keyword of the header");
    if (r.command != "$timescale" && r.command != "$scope" && r.command != "$var") return true;
    if (r.words.size() >= MOST_WORDS) return fail(r, r.command + " has too many words");
    r.words.emplace_back(w);
    return true;
  }
  if (!r.command.empty() && r.command.substr(0, 5) != "$dump") return true;  // an unknown keyword's words
  return body_word(r, w, steps);
}

}  // namespace

std::array<std::string, PORT_LINE_COUNT> port_line_names() {
  std::array<std::string, PORT_LINE_COUNT> names;
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) names[k] = PORT_LINES[k].name;
  return names;
}

std::string listed_line_names(const char* between, const char* last_between, const char* after) {
  std::string text;
  for (std::size_t k = 0; k < PORT_LINE_COUNT; ++k) {
    if (k != 0) text += k + 1 == PORT_LINE_COUNT ? last_between : between;
    text += PORT_LINES[k].name;
    text += after;
  }
  return text;
}

std::string line_span() {
  return std::string(PORT_LINES[0].name) + ".." + PORT_LINES[PORT_LINE_COUNT - 1].name;
}

std::size_t vcd_header_start(std::string_view start) {
  static constexpr std::array<std::string_view, 7> OPENINGS = {"$date",  "$version", "$timescale",     "$comment",
                                                               "$scope", "$var",     "$enddefinitions"};
  std::size_t line = 0;  // where the line being looked at begins
  while (line < start.size() && line <= LONGEST_PREAMBLE) {
    std::size_t i = line;
    while (i < start.size() && is_blank(start[i]) && start[i] != '\n') ++i;
    const std::string_view rest = start.substr(i);
    for (const std::string_view o : OPENINGS) {
      if (rest.size() > o.size() && rest.substr(0, o.size()) == o && is_blank(rest[o.size()])) return i;
    }
    // Not yet the header: a line of plain text may stand before it.
    while (i < start.size() && start[i] != '\n') {
      const auto c = static_cast<unsigned char>(start[i]);
      if ((c < 0x20 && c != '\t' && c != '\r') || c > 0x7e) return std::string_view::npos;
      ++i;
    }
    line = i + 1;
  }
  return std::string_view::npos;
}

bool vcd_feed(VcdReader& r, std::string_view piece, std::vector<CaptureStep>& steps) {
  if (!r.error.empty()) return false;
  std::size_t i = 0;
  const std::size_t n = piece.size();
  while (i < n) {
    if (is_blank(piece[i])) {
      if (!r.cut.empty() || r.cut_skipped) {
        const std::string w = std::move(r.cut);
        r.cut.clear();
        const bool skipped = r.cut_skipped;
        r.cut_skipped = false;
        if (!skipped && !word(r, w, steps)) return false;
      }
      if (piece[i] == '\n') ++r.line_number;
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && !is_blank(piece[end])) ++end;
    const std::string_view part = piece.substr(i, end - i);
    if (end == n || !r.cut.empty() || r.cut_skipped) {
      // Cut by the end of the piece, or the rest of a cut word: kept, within
      // bounds, until a blank completes it.
      if (r.cut.size() + part.size() > LONGEST_WORD) {
        if (r.command.empty() || !is_text_command(r.command)) return fail(r, word_too_long());
        r.cut.clear();
        r.cut_skipped = true;  // free text: passed over whole
      } else if (!r.cut_skipped) {
        r.cut.append(part);
      }
      i = end;
      continue;
    }
    // The same bound for a word that came whole, so no verdict hangs on where the pieces were cut.
    if (part.size() > LONGEST_WORD) {
      if (r.command.empty() || !is_text_command(r.command)) return fail(r, word_too_long());
    } else if (!word(r, part, steps)) {
      return false;
    }
    i = end;
  }
  return true;
}

bool vcd_end(VcdReader& r, std::vector<CaptureStep>& steps) {
  if (!r.error.empty()) return false;
  if (!r.cut.empty() && !r.cut_skipped) {
    const std::string w = std::move(r.cut);
    r.cut.clear();
    if (!word(r, w, steps)) return false;
  }
  if (r.in_header) return fail(r, "the file ends inside its header");
  step_out(r, steps);
  return true;
}
