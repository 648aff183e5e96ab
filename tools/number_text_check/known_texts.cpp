/*
 * Builds a constant table that pairs single-precision bit patterns with the console text each must
 * give, and hands it out as a read-only view. The command-line check runs both the reference and
 * the console formatter against each entry, so a wrong text here shows up as a miss in both. Each
 * text begins with its sign column, a blank or a minus, and both zeros take the blank. Plain
 * values get their bits from a float literal or quotient, while the edge cases are given directly
 * in hexadecimal.
 */
#include "known_texts.h"

#include <array>
#include <bit>

namespace {

constexpr std::uint32_t bits_of(float value) { return std::bit_cast<std::uint32_t>(value); }

// Where a value has no exact single-precision form, the literal (or the
// correctly rounded quotient) is the nearest one, which is the value meant.
constexpr std::array KNOWN_TEXTS{
    // The channels' numbers as the programs print them, then the format's
    // rules on plain values.
    KnownText{bits_of(433425.0f), " 433425", "433425"},
    KnownText{bits_of(436037.5f), " 436037.5", "436037.5"},
    KnownText{bits_of(412025.0f), " 412025", "412025"},
    KnownText{bits_of(541.0f), " 541", "541"},
    KnownText{bits_of(50.0f), " 50", "50"},
    KnownText{bits_of(2.0f), " 2", "2"},
    KnownText{bits_of(0.0f), " 0", "zero"},
    KnownText{bits_of(-0.0f), " 0", "negative zero"},
    KnownText{bits_of(-1400.0f), "-1400", "-1400"},
    KnownText{bits_of(-48.0f), "-48", "-48"},
    KnownText{bits_of(12.5f), " 12.5", "12.5"},
    KnownText{bits_of(0.5f), " .5", "0.5"},
    KnownText{bits_of(-0.25f), "-.25", "-0.25"},
    KnownText{bits_of(0.1f), " .1", "0.1"},
    KnownText{bits_of(1.0f / 3.0f), " .3333333", "one third"},
    KnownText{bits_of(2.0f / 3.0f), " .6666667", "two thirds"},
    KnownText{bits_of(1234567.5f), " 1234568", "1234567.5"},
    KnownText{bits_of(9999999.0f), " 9999999", "9999999"},
    KnownText{bits_of(10000000.0f), " 1E+07", "10000000"},
    KnownText{bits_of(12345678.0f), " 1.234568E+07", "12345678"},
    KnownText{bits_of(123456789.0f), " 1.234568E+08", "123456789"},
    KnownText{bits_of(0.0099999998f), " .01", "0.0099999998"},
    KnownText{bits_of(0.0001f), " .0001", "0.0001"},
    KnownText{bits_of(0.0000001f), " .0000001", "0.0000001"},
    KnownText{bits_of(0.00000001f), " 1E-08", "0.00000001"},
    KnownText{bits_of(0.00000015f), " 1.5E-07", "0.00000015"},
    KnownText{bits_of(0.1234567f), " .1234567", "0.1234567"},
    KnownText{bits_of(0.01234567f), " 1.234567E-02", "0.01234567"},
    KnownText{bits_of(1e38f), " 1E+38", "10 to the power 38"},
    // Worked by hand from the exact expansions.
    KnownText{0x00000001u, " 1.401298E-45", "smallest subnormal 1.4012984643e-45"},
    KnownText{0x80000001u, "-1.401298E-45", "negative smallest subnormal"},
    KnownText{0x007FFFFFu, " 1.175494E-38", "largest subnormal 1.1754942107e-38"},
    KnownText{0x00800000u, " 1.175494E-38", "smallest normal 1.1754943508e-38"},
    KnownText{0x7F7FFFFFu, " 3.402823E+38", "largest 3.4028234664e38"},
    KnownText{0xFF7FFFFFu, "-3.402823E+38", "most negative"},
    KnownText{0x3F7FFFFFu, " .9999999", "next below 1, 0.99999994040"},
    KnownText{0x4B800000u, " 1.677722E+07", "2^24 = 16777216"},
    KnownText{0x4CBEBC1Fu, " 9.999999E+07", "99999992"},
    KnownText{bits_of(1000000.0f), " 1000000", "1000000"},
    KnownText{bits_of(12345670.0f), " 1.234567E+07", "12345670"},
    KnownText{bits_of(0.0000012f), " .0000012", "1.19999996e-6, nines carried"},
    KnownText{bits_of(0.00000012f), " 1.2E-07", "0.00000012"},
    KnownText{0x358637BDu, " .000001", "9.99999997e-7, carried into fixed notation"},
    KnownText{0x322BCC77u, " 1E-08", "9.99999994e-9, carried"},
    KnownText{0x51BA43B7u, " 1E+11", "99999997952, carried"},
    KnownText{bits_of(-1.5f), "-1.5", "-1.5"},
};

}  // namespace

// The view stays valid for the whole run because the table has static storage. Its length is
// deduced from the entries, so a new entry needs no count changed, here or in the printed summary.
std::span<const KnownText> known_texts() { return KNOWN_TEXTS; }
