// The samples that come back from the adapter, against what it drove.
#include "port_usb_readback.h"

#include "port_lines.h"
#include "refusal_words.h"

namespace {

// Turns bulk IN packets into samples, and the samples into a verdict on the driven lines.
// usb_readback_take adds each transfer to the caller's UsbReadback until usb_readback_over says to
// stop; due must be set before that, since with due at 0 it is over at once. usb_readback_trouble
// then judges the count, and only its empty answer makes the samples fit for usb_compare_lines.
// That picks the line that differed first, kind_of names its pattern, and usb_line_fault_text puts
// it into words.
constexpr std::size_t LINE_COUNT = PORT_LINE_COUNT;

bool level(std::uint8_t pins, unsigned line) { return (pins >> line & 1u) != 0; }

// "D1 (clock, DB-25 pin 3, adapter pin RXD)": the line as the wiring table names it.
std::string line_name(unsigned line, const UsbChip& chip) {
  const PortLine& wired = PORT_LINES[line];
  return std::string(wired.name) + " (" + wired.role + ", DB-25 pin " + std::to_string(wired.db25_pin) +
         ", adapter pin " + (chip.adbus_pins ? wired.channel_a_pin : wired.adapter_pin) + ")";
}

std::string count_of(std::size_t n, const char* one, const char* several) {
  return std::to_string(n) + " " + (n == 1 ? one : several);
}

// What the line read at every write: low throughout, high throughout, or
// the same as another line throughout.
LineFault kind_of(const std::uint8_t* read, std::size_t writes, unsigned line, unsigned* other) {
  bool ever_low = false, ever_high = false;
  // The conditional picks which flag to set, so each sample marks exactly one of the two.
  for (std::size_t k = 0; k < writes; ++k) (level(read[k], line) ? ever_high : ever_low) = true;
  // The constant cases come before the search: two lines that both stayed low would otherwise
  // count as following each other.
  if (!ever_high) return LineFault::stayed_low;
  if (!ever_low) return LineFault::stayed_high;
  for (unsigned m = 0; m < LINE_COUNT; ++m) {
    if (m == line) continue;
    std::size_t k = 0;
    while (k < writes && level(read[k], m) == level(read[k], line)) ++k;
    if (k == writes) {
      *other = m;
      return LineFault::followed;
    }
  }
  return LineFault::differed;
}

}  // namespace

ReadbackSetting readback_setting(std::string_view value) {
  // The match is exact, so "ON" or "on " is bad.
  if (value.empty() || value == "on") return ReadbackSetting::on;
  return value == "off" ? ReadbackSetting::off : ReadbackSetting::bad;
}

std::string readback_setting_text(std::string_view value) {
  return std::string(READBACK_SETTING) + "=\"" + printable(value) +
         "\" is neither on nor off; it takes on (every write's pins read back and compared, where the "
         "adapter's chip can) or off (no read-back), or leave it unset";
}

bool usb_adapter_reads_back(const UsbAdapter& adapter) {
  if (adapter.chip == nullptr) return false;
  // An unknown release (0) counts as able. Product 0x6001 at release 0x0400 is below 0x0600 and is
  // not.
  return adapter.release == 0 || adapter.release >= adapter.chip->first_sync_release;
}

void usb_readback_take(UsbReadback& r, const std::uint8_t* bytes, std::size_t length, std::size_t packet_size) {
  // With 64-byte packets, 70 bytes are packets of 64 and 6, giving 62 + 4 samples. Once a short
  // packet is recorded, later calls take nothing.
  for (std::size_t at = 0; at < length && r.short_packet == 0; at += packet_size) {
    const std::size_t packet = length - at < packet_size ? length - at : packet_size;
    ++r.packets;
    if (packet < USB_STATUS_BYTES) {
      // One is added so that even a length of 0 differs from "no short packet".
      r.short_packet = 1 + packet;
      return;
    }
    // count runs on past due so that surplus samples show up later, while the two bounds keep the
    // store inside samples.
    for (std::size_t i = USB_STATUS_BYTES; i < packet; ++i, ++r.count)
      if (r.count < r.due && r.count < USB_SAMPLE_ROOM) r.samples[r.count] = bytes[at + i];
  }
}

bool usb_readback_over(const UsbReadback& r) { return r.short_packet != 0 || r.count >= r.due; }

std::string usb_readback_trouble(const UsbReadback& r, unsigned waited_ms) {
  const std::string due = count_of(r.due, "sample", "samples") + " due (the frame's writes and one more)";
  if (r.short_packet != 0)
    return "no read-back from the adapter: a packet of " + count_of(r.short_packet - 1, "byte", "bytes") +
           ", shorter than its " + std::to_string(USB_STATUS_BYTES) + " status bytes; plug it in again, and check " +
           "that it is an FTDI chip";
  if (r.count > r.due)
    return "no read-back from the adapter: " + std::to_string(r.count) + " samples came for the " + due +
           ", so they are not this frame's alone (samples from before it, or a chip that does not sample once a "
           "write); plug it in again";
  if (r.count < r.due) {
    // Packets without samples show that the adapter answers but returns no pin data, unlike no
    // packets at all.
    const std::string what = r.count == 0 && r.packets > 0 ? ", its packets carried their status bytes alone" : "";
    // 2000 reads "2 s", 1500 reads "1500 ms".
    const std::string wait =
        waited_ms % 1000 == 0 ? std::to_string(waited_ms / 1000) + " s" : std::to_string(waited_ms) + " ms";
    return "no read-back from the adapter: " + std::to_string(r.count) + " of the " + due + " came within " + wait +
           what + "; check that it is an FTDI chip that reads its pins back " +
           "(FT232R, FT-X, FT2232, FT4232, FT232H), or turn the check off with " + READBACK_SETTING + "=off";
  }
  return {};
}

UsbLineFault usb_compare_lines(const std::uint8_t* driven, const std::uint8_t* read, std::size_t writes,
                               std::size_t first_write) {
  UsbLineFault fault;
  fault.writes = writes;
  // The line that differed first, the lowest of those at that write.
  std::size_t first = writes;
  // first shrinks as lines are scanned, and a later line must differ strictly earlier to replace
  // it. If D0 differs at index 5, D2 and D3 at 3, the fault is D2.
  for (unsigned line = 0; line < LINE_COUNT; ++line) {
    std::size_t k = 0;
    while (k < first && level(driven[k], line) == level(read[k], line)) ++k;
    if (k < first) {
      first = k;
      fault.line = line;
    }
  }
  // No difference, or no writes: kind stays none.
  if (first == writes) return fault;
  fault.write = first_write + first;
  for (std::size_t k = 0; k < writes; ++k)
    if (level(driven[k], fault.line) != level(read[k], fault.line)) ++fault.differing;
  // A line differed, so there is at least one write for kind_of to judge.
  fault.kind = kind_of(read, writes, fault.line, &fault.other);
  return fault;
}

std::string usb_line_fault_text(const UsbLineFault& f, const UsbChip& chip) {
  const std::string head = "the frame went out, but " + line_name(f.line, chip) +
                           " did not follow it, first at write " + std::to_string(f.write) + " of " +
                           std::to_string(f.writes) + ": ";
  const std::string radio = ", and what the radio's input does to it";
  switch (f.kind) {
    case LineFault::stayed_low:
      return head + "it stayed low; check that wire for a short to ground or a load that holds it low" + radio;
    case LineFault::stayed_high:
      return head + "it stayed high; check that wire for a short to the supply or a load that holds it high" + radio;
    case LineFault::followed:
      return head + "it followed " + line_name(f.other, chip) +
             ", the two reading the same at every write; check the two wires for a short between them";
    case LineFault::differed:
      return head + "it read other than driven at " + std::to_string(f.differing) + " of the " +
             std::to_string(f.writes) + " writes; check that wire for a load that holds or slows it" + radio;
    case LineFault::none: break;
  }
  return "the frame went out, and every line followed it";
}
