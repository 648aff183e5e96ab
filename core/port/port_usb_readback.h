// The adapter's own pins read back. In synchronous bit-bang mode the chip
// samples its pins just before it drives each byte it is sent and returns
// the samples on bulk IN, behind the two status bytes that begin every
// packet. A transfer of a frame's writes and one more write of its last
// byte (which moves no line) brings back, as sample k + 1, what the pins
// carried after write k. Plain functions of their inputs: the packets into
// samples, the samples against what was driven, and the texts that say
// what went wrong.
#pragma once

#include "port_usb.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The environment variable that turns the read-back off, for wiring where
// it cannot work; its values.
inline constexpr const char* READBACK_SETTING = "SYNTHLOADER_READBACK";
enum class ReadbackSetting { on, off, bad };
// Empty (or unset) is on.
ReadbackSetting readback_setting(std::string_view value);
// The refusal of a value that is neither: "cause; remedy" with the forms.
std::string readback_setting_text(std::string_view value);

// Whether this adapter's chip has synchronous bit-bang mode: all of the
// family but the FT232BM/FT245BM (product 0x6001 before release 0x0600),
// which have the asynchronous mode only.
bool usb_adapter_reads_back(const UsbAdapter& adapter);

// The samples of one transfer's writes as the packets bring them.
inline constexpr std::size_t USB_SAMPLE_ROOM = USB_FRAME_ROOM + 1;
inline constexpr std::size_t USB_STATUS_BYTES = 2;
struct UsbReadback {
  std::uint8_t samples[USB_SAMPLE_ROOM];
  std::size_t due = 0;    // one a write
  std::size_t count = 0;  // come so far, also past due (then only counted)
  std::size_t short_packet = 0;  // 0, or 1 + the length of a packet shorter than its status
  std::size_t packets = 0;
};
// One bulk IN transfer's bytes: packets of packet_size (the last may be
// shorter), each led by its status bytes.
void usb_readback_take(UsbReadback& readback, const std::uint8_t* bytes, std::size_t length,
                       std::size_t packet_size);
// Whether nothing more need be read: every sample there, or the packets
// already wrong.
bool usb_readback_over(const UsbReadback& readback);
// What went wrong with the samples themselves (a packet too short, more
// samples than writes, fewer after waiting_ms), or empty when they are all
// there and no more.
std::string usb_readback_trouble(const UsbReadback& readback, unsigned waited_ms);

// What a line did instead of following the writes.
enum class LineFault { none, stayed_low, stayed_high, followed, differed };
struct UsbLineFault {
  LineFault kind = LineFault::none;
  unsigned line = 0;    // D0..D3: the line that first differed
  unsigned other = 0;   // followed: the line it read the same as throughout
  std::size_t write = 0;      // where it first differed, counted from 1
  std::size_t writes = 0;     // the writes compared
  std::size_t differing = 0;  // at how many of them it differed
};
// D0..D3 of driven[k] against read[k], what the pins carried after write
// k, for the writes counted from first_write (1 for a frame's first).
UsbLineFault usb_compare_lines(const std::uint8_t* driven, const std::uint8_t* read, std::size_t writes,
                               std::size_t first_write);

// "the frame went out, but D1 (clock, DB-25 pin 3, adapter pin RXD) did
// not follow it, first at write 1 of 40: it stayed low; check ...": the
// cause of the stop, the adapter pin as the chip names it.
std::string usb_line_fault_text(const UsbLineFault& fault, const UsbChip& chip);
