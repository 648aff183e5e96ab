// Who holds an I/O address, as /proc/ioports tells it.
#pragma once

#include <string>
#include <string_view>

// The name of the parallel-port driver's entry of /proc/ioports text whose
// range holds address ("parport0" for "  0378-037a : parport0"); empty when
// none does. Other entries (bus windows, other drivers) do not count.
// Readers without CAP_SYS_ADMIN see every range as 0000-0000: there any
// parportN entry counts, since the driver's port may be this one.
std::string ioports_holder(std::string_view text, unsigned address);
