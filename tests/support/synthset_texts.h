// synthset's own texts, as the tests expect them on the console, and the
// cursor sequences a terminal gets from it.
#pragma once

#include <string>

inline const std::string SHIFT = "Shift (kHz)     ? ";
inline const std::string FREQUENCY = "Frequenza (kHz) ? ";
inline const std::string CRLF = "\r\n";
inline const std::string BREAK = "*Break*";
inline const std::string HIT_ANY_KEY = "Hit any key to return to system";
inline const std::string REPORT_433425 =
    "Pll TX         433425 \r\n"
    "CntN=          541          CntA=          50 \r\n"
    "Pll RX         412025 \r\n"
    "CntN=          515          CntA=          2 \r\n";
inline const std::string CURSOR_SHOWN = "\x1b[?25h";
inline const std::string CURSOR_HIDDEN = "\x1b[?25l";
