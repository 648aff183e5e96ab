/*
 * Has the closed streams filled, and turns one that stayed unfilled (zero or above) into the
 * refusal's text.
 */
#include "standard_streams.h"

#include "closed_standard_streams.h"
#include "port_refusal.h"

#include <fcntl.h>

bool open_closed_standard_streams(std::string* refusal) {
  const ClosedStandardStreams streams = fill_closed_standard_streams(O_RDONLY);
  if (streams.unfilled < 0) return true;
  *refusal = no_null_device_text(streams.unfilled, streams.error);
  return false;
}
