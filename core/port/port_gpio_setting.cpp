// The GPIO setting read, and its chip and lines found among the kernel's.
#include "port_gpio.h"

#include "refusal_words.h"

#include <charconv>

namespace {

// Signs and spaces are not digits, so "-1" or " 27" is read as a line's name. Empty text is
// refused, which keeps a bare "gpiochip" from being a chip name.
bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// "17" becomes offset 17 and "GPIO17" a name. A line whose name is all digits can be given only by
// its offset.
bool read_given_line(std::string_view text, GpioLineGiven* given) {
  if (text.empty()) return false;
  given->text = std::string(text);
  given->by_offset = all_digits(text);
  if (!given->by_offset) return true;
  // No chip has more lines than an unsigned counts: a number past it is
  // no offset and no name.
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), given->offset);
  return ec == std::errc{} && ptr == text.data() + text.size();
}

}  // namespace

// The bare word is the prefix without its colon; "gpiochip0" alone matches neither test.
bool gpio_named_by(std::string_view setting) {
  return setting == GPIO_SETTING_PREFIX.substr(0, GPIO_SETTING_PREFIX.size() - 1) ||
         setting.starts_with(GPIO_SETTING_PREFIX);
}

// On false, parsed may already be partly filled, so it is to be used only after true.
bool parse_gpio_setting(std::string_view setting, GpioSetting* parsed) {
  if (!setting.starts_with(GPIO_SETTING_PREFIX)) return false;
  const std::string_view rest = setting.substr(GPIO_SETTING_PREFIX.size());
  const std::size_t colon = rest.rfind(':');
  // A colon at 0 means an empty chip, as in "gpio::0,1,2,3".
  if (colon == std::string_view::npos || colon == 0) return false;
  parsed->chip = std::string(rest.substr(0, colon));
  std::string_view lines = rest.substr(colon + 1);
  for (std::size_t i = 0; i < GPIO_LINES; ++i) {
    const std::size_t comma = lines.find(',');
    // Three values fail at the third, which has no comma after it; five fail at the fourth, which
    // still has one.
    const bool last = i + 1 == GPIO_LINES;
    // The last one ends the setting; every other ends at its comma.
    if (last != (comma == std::string_view::npos)) return false;
    if (!read_given_line(lines.substr(0, comma), &parsed->lines[i])) return false;
    if (!last) lines = lines.substr(comma + 1);
  }
  return true;
}

// Digits alone may follow the stem, so an accepted name holds no slash and stays directly under
// /dev when joined to it.
bool is_gpio_chip_name(std::string_view text) {
  constexpr std::string_view STEM = "gpiochip";
  return text.starts_with(STEM) && all_digits(text.substr(STEM.size()));
}

// The result points into chips and lasts only as long as that vector is unchanged. A device name
// matches even a chip that could not be read, so the caller can still see its error.
const GpioChip* find_gpio_chip(const std::vector<GpioChip>& chips, std::string_view wanted) {
  for (const GpioChip& chip : chips)
    if (chip.device == wanted) return &chip;
  for (const GpioChip& chip : chips)
    if (chip.is_chip && chip.error == 0 && chip.label == wanted) return &chip;
  return nullptr;
}

// Expects lines indexed by offset from 0, as read_gpio_lines fills them. It stops at the first
// problem, so missing and twice are never both set, and later offsets stay 0.
GpioLineChoice choose_gpio_lines(const GpioSetting& setting, const std::vector<GpioLine>& lines) {
  GpioLineChoice choice;
  for (std::size_t i = 0; i < GPIO_LINES; ++i) {
    const GpioLineGiven& given = setting.lines[i];
    bool found = given.by_offset && given.offset < lines.size();
    if (found) choice.offsets[i] = given.offset;
    for (std::size_t offset = 0; !given.by_offset && !found && offset < lines.size(); ++offset) {
      found = lines[offset].name == given.text;
      if (found) choice.offsets[i] = static_cast<unsigned>(offset);
    }
    if (!found) {
      choice.missing = static_cast<int>(i);
      return choice;
    }
    for (std::size_t earlier = 0; earlier < i; ++earlier)
      if (choice.offsets[earlier] == choice.offsets[i]) {
        choice.twice = static_cast<int>(i);
        choice.first = static_cast<int>(earlier);
        return choice;
      }
  }
  return choice;
}

std::string gpio_chip_text(const GpioChip& chip) {
  if (chip.label.empty()) return printable(chip.device);
  return printable(chip.device) + " (\"" + printable(chip.label) + "\")";
}

std::string gpio_lines_text(const unsigned (&offsets)[GPIO_LINES], const GpioChip& chip) {
  std::vector<std::string> numbers;
  for (const unsigned offset : offsets) numbers.push_back(std::to_string(offset));
  return "lines " + listed(numbers, ", ") + " of " + gpio_chip_text(chip);
}

std::string gpio_line_text(unsigned offset, const std::vector<GpioLine>& lines) {
  std::string text = "line " + std::to_string(offset);
  // An offset past the list, or an empty list, gives just the number.
  if (offset < lines.size() && !lines[offset].name.empty()) text += " (\"" + printable(lines[offset].name) + "\")";
  return text;
}
