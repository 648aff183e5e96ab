// A frame's writes gathered into one transfer.
#include "port_usb.h"

// Gathers single writes and sends them when the frame ends or fills; count is cleared before the
// send, so a failed transfer leaves the frame empty.
int usb_frame_send(UsbFrame& frame, UsbSend send) {
  if (frame.count == 0) return 0;
  const std::size_t count = frame.count;
  frame.count = 0;
  return send(frame.bytes, count);
}

int usb_frame_add(UsbFrame& frame, std::uint8_t value, UsbSend send) {
  if (frame.count == USB_FRAME_ROOM) {
    if (const int error = usb_frame_send(frame, send); error != 0) return error;
  }
  frame.bytes[frame.count++] = value;
  return 0;
}
