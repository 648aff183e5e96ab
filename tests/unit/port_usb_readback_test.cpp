// The adapter's read-back: which chips have it, the samples taken out of
// bulk IN packets, the samples held against the writes, and the lines that
// say what went wrong.
#include "port_usb.h"
#include "port_usb_readback.h"
#include "support/worked_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The pins as wiring faults leave them after each write of a frame.
Bytes stuck(const Bytes& driven, unsigned line, bool high) {
  Bytes read = driven;
  for (std::uint8_t& pins : read)
    pins = static_cast<std::uint8_t>(high ? pins | 1u << line : pins & ~(1u << line));
  return read;
}
// Two lines shorted together: both low while either is driven low.
Bytes shorted(const Bytes& driven, unsigned a, unsigned b) {
  Bytes read = driven;
  for (std::uint8_t& pins : read) {
    if ((pins >> a & 1u) != 0 && (pins >> b & 1u) != 0) continue;
    pins = static_cast<std::uint8_t>(pins & ~(1u << a) & ~(1u << b));
  }
  return read;
}

UsbLineFault compared(const Bytes& driven, const Bytes& read, std::size_t first_write = 1) {
  return usb_compare_lines(driven.data(), read.data(), driven.size(), first_write);
}

TEST(UsbReadbackLines, EachFaultIsNamedByTheLineThatFirstDifferedAndWhatItDid) {
  // Levels above D3 are the inputs' (floating high, or whatever is wired
  // there): never compared.
  Bytes inputs_high = WORKED_FRAME;
  for (std::uint8_t& pins : inputs_high) pins = static_cast<std::uint8_t>(pins | 0xF0);
  Bytes one_slow_write = WORKED_FRAME;
  one_slow_write[22] = static_cast<std::uint8_t>(one_slow_write[22] & ~2u);  // the clock late at write 23
  struct Case {
    const char* what;
    Bytes read;
    LineFault kind;
    unsigned line, other;
    std::size_t write, differing;
  };
  const Case cases[] = {
      {"sound", WORKED_FRAME, LineFault::none, 0, 0, 0, 0},
      {"inputs high", inputs_high, LineFault::none, 0, 0, 0, 0},
      // The clock rises at write 1; 18 more rises follow.
      {"clock stuck low", stuck(WORKED_FRAME, 1, false), LineFault::stayed_low, 1, 0, 1, 19},
      {"latch stuck high", stuck(WORKED_FRAME, 2, true), LineFault::stayed_high, 2, 0, 1, 39},
      // Transmit data is first high at write 5.
      {"transmit data stuck low", stuck(WORKED_FRAME, 0, false), LineFault::stayed_low, 0, 0, 5, 16},
      // The data lines first differ at write 15 (transmit 1, receive 0).
      {"data lines shorted", shorted(WORKED_FRAME, 0, 3), LineFault::followed, 0, 3, 15, 10},
      // Clock high, transmit data low at write 1: the clock is held down.
      {"clock shorted to transmit data", shorted(WORKED_FRAME, 0, 1), LineFault::followed, 1, 0, 1, 11},
      {"one slow write", one_slow_write, LineFault::differed, 1, 0, 23, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const UsbLineFault fault = compared(WORKED_FRAME, c.read);
    EXPECT_EQ(fault.kind, c.kind);
    EXPECT_EQ(fault.writes, WORKED_FRAME.size());
    if (c.kind == LineFault::none) continue;
    EXPECT_EQ(fault.line, c.line);
    if (c.kind == LineFault::followed) {
      EXPECT_EQ(fault.other, c.other);
    }
    EXPECT_EQ(fault.write, c.write);
    EXPECT_EQ(fault.differing, c.differing);
  }
  // Two lines wrong at one write: the lower is named. Writes counted on
  // from where a part of a frame began.
  const UsbLineFault both = compared({0x0F, 0x00}, {0x00, 0x00}, 41);
  EXPECT_EQ(both.line, 0u);
  EXPECT_EQ(both.write, 41u);
}

TEST(UsbReadbackLines, TheLineSaysWhichWireAsTheWiringTableNamesItAndWhatToCheck) {
  const UsbChip ft232r{"FT232R", 0x6001, false, false, 0x0600};
  const UsbChip ft2232{"FT2232", 0x6010, true, true, 0};
  const Bytes latch_high = stuck(WORKED_FRAME, 2, true);
  EXPECT_EQ(usb_line_fault_text(compared(WORKED_FRAME, latch_high), ft232r),
            "the frame went out, but D2 (latch, DB-25 pin 4, adapter pin RTS) did not follow it, first at write 1 of "
            "40: it stayed high; check that wire for a short to the supply or a load that holds it high, and what the "
            "radio's input does to it");
  EXPECT_EQ(usb_line_fault_text(compared(WORKED_FRAME, shorted(WORKED_FRAME, 0, 3)), ft2232),
            "the frame went out, but D0 (serial data of the transmit synthesizer, DB-25 pin 2, adapter pin ADBUS0) "
            "did not follow it, first at write 15 of 40: it followed D3 (serial data of the receive synthesizer, "
            "DB-25 pin 5, adapter pin ADBUS3), the two reading the same at every write; check the two wires for a "
            "short between them");
  const std::string low = usb_line_fault_text(compared(WORKED_FRAME, stuck(WORKED_FRAME, 1, false)), ft232r);
  EXPECT_NE(low.find("D1 (clock, DB-25 pin 3, adapter pin RXD)"), std::string::npos) << low;
  EXPECT_NE(low.find("it stayed low; check that wire for a short to ground"), std::string::npos) << low;
  Bytes slow = WORKED_FRAME;
  slow[22] = 8;
  const std::string differed = usb_line_fault_text(compared(WORKED_FRAME, slow), ft232r);
  EXPECT_NE(differed.find("first at write 23 of 40: it read other than driven at 1 of the 40 writes"),
            std::string::npos)
      << differed;
}

// A bulk IN transfer: packets of the given size, each the status bytes
// and its samples.
std::vector<std::uint8_t> packets(const std::vector<Bytes>& samples_each) {
  std::vector<std::uint8_t> bytes;
  for (const Bytes& samples : samples_each) {
    bytes.push_back(0x01);
    bytes.push_back(0x60);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
  }
  return bytes;
}

UsbReadback taking(std::size_t due, const std::vector<std::vector<Bytes>>& transfers, std::size_t packet_size = 64) {
  UsbReadback readback;
  readback.due = due;
  for (const std::vector<Bytes>& transfer : transfers) {
    const std::vector<std::uint8_t> bytes = packets(transfer);
    usb_readback_take(readback, bytes.data(), bytes.size(), packet_size);
  }
  return readback;
}

TEST(UsbReadbackSamples, ThePacketsStatusBytesAreDroppedAndTheSamplesKeptInOrder) {
  const Bytes first(62, 0x11), rest(3, 0x22);
  // Status alone, then a full packet and a short one in one transfer.
  const UsbReadback r = taking(USB_SAMPLE_ROOM, {{{}}, {first, rest}});
  EXPECT_TRUE(usb_readback_over(r));
  EXPECT_EQ(r.count, USB_SAMPLE_ROOM);
  EXPECT_EQ(r.packets, 3u);
  EXPECT_EQ(r.samples[0], 0x11);
  EXPECT_EQ(r.samples[61], 0x11);
  EXPECT_EQ(r.samples[62], 0x22);
  EXPECT_EQ(r.samples[64], 0x22);
  EXPECT_EQ(usb_readback_trouble(r, 1000), "");
  // At high speed a packet is 512 bytes: a frame's samples in one.
  const UsbReadback high = taking(41, {{Bytes(41, 0x33)}}, 512);
  EXPECT_EQ(high.count, 41u);
  EXPECT_EQ(high.samples[40], 0x33);
  EXPECT_FALSE(usb_readback_over(taking(41, {{Bytes(40, 0)}})));
}

TEST(UsbReadbackSamples, TooFewTooManyOrAPacketShorterThanItsStatusIsNoReadBack) {
  UsbReadback short_packet;
  short_packet.due = 41;
  const std::uint8_t one = 0x01;
  usb_readback_take(short_packet, &one, 1, 64);
  EXPECT_TRUE(usb_readback_over(short_packet));
  struct Case {
    const char* what;
    UsbReadback readback;
    const char* text;
  };
  const Case cases[] = {
      {"status bytes alone", taking(41, {{{}}, {{}}}),
       "no read-back from the adapter: 0 of the 41 samples due (the frame's writes and one more) came within 1 s, "
       "its packets carried their status bytes alone; check that it is an FTDI chip that reads its pins back "
       "(FT232R, FT-X, FT2232, FT4232, FT232H), or turn the check off with SYNTHLOADER_READBACK=off"},
      {"some", taking(41, {{Bytes(30, 0)}}), "no read-back from the adapter: 30 of the 41 samples due"},
      {"none at all", taking(41, {}),
       "no read-back from the adapter: 0 of the 41 samples due (the frame's writes and one more) came within 1 s;"},
      {"too many", taking(41, {{Bytes(62, 0)}}),
       "no read-back from the adapter: 62 samples came for the 41 samples due (the frame's writes and one more), so "
       "they are not this frame's alone (samples from before it, or a chip that does not sample once a write); "
       "plug it in again"},
      {"short packet", short_packet,
       "no read-back from the adapter: a packet of 1 byte, shorter than its 2 status bytes; plug it in again, and "
       "check that it is an FTDI chip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = usb_readback_trouble(c.readback, 1000);
    EXPECT_EQ(text.substr(0, std::string(c.text).size()), c.text) << text;
  }
}

TEST(UsbReadbackSetting, OnOffOrUnsetAndAnyOtherValueRefusedWithTheForms) {
  EXPECT_EQ(readback_setting(""), ReadbackSetting::on);
  EXPECT_EQ(readback_setting("on"), ReadbackSetting::on);
  EXPECT_EQ(readback_setting("off"), ReadbackSetting::off);
  for (const char* bad : {"OFF", "0", "no", "off ", "of"})
    EXPECT_EQ(readback_setting(bad), ReadbackSetting::bad) << bad;
  EXPECT_EQ(readback_setting_text("o\x1b[2Jf"),
            "SYNTHLOADER_READBACK=\"o\\x1B[2Jf\" is neither on nor off; it takes on (every write's pins read back and "
            "compared, where the adapter's chip can) or off (no read-back), or leave it unset");
}

TEST(UsbReadbackChips, EveryChipReadsBackButTheFT232BMAndFT245BM) {
  struct Case {
    unsigned product, release;
    bool reads_back;
  };
  const Case cases[] = {
      {0x6001, 0x0600, true},   // FT232R, FT245R
      {0x6001, 0x0400, false},  // FT232BM, FT245BM
      {0x6001, 0x0200, false},  // FT8U232AM
      {0x6001, 0, true},        // release unknown: checked, and refused if it sends nothing
      {0x6010, 0x0500, true},   // FT2232C/D
      {0x6010, 0x0700, true},   // FT2232H
      {0x6011, 0x0800, true},   // FT4232H
      {0x6014, 0x0900, true},   // FT232H
      {0x6015, 0x1000, true},   // FT-X
  };
  for (const Case& c : cases) {
    UsbAdapter adapter;
    adapter.chip = usb_chip(c.product);
    adapter.release = c.release;
    ASSERT_NE(adapter.chip, nullptr);
    EXPECT_EQ(usb_adapter_reads_back(adapter), c.reads_back) << std::hex << c.product << " " << c.release;
  }
}

}  // namespace
