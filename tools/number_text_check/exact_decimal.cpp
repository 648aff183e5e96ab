#include "exact_decimal.h"

#include <array>

namespace {

// A non-negative integer in base 10^9, least significant limb first, scaled
// by a power of ten: value = limbs * 10^ten_power.
constexpr std::uint32_t LIMB_BASE = 1000000000;
constexpr int MAX_LIMBS = 14;  // 2^24 * 5^149 is below 10^112

struct ScaledDecimal {
  std::array<std::uint32_t, MAX_LIMBS> limbs{};
  int count = 0;
  int ten_power = 0;
};

constexpr void multiply_in_place(ScaledDecimal& number, std::uint32_t factor) {
  std::uint64_t carry = 0;
  for (int i = 0; i < number.count; ++i) {
    const std::uint64_t product = std::uint64_t{number.limbs[i]} * factor + carry;
    number.limbs[i] = static_cast<std::uint32_t>(product % LIMB_BASE);
    carry = product / LIMB_BASE;
  }
  while (carry != 0) {
    number.limbs[number.count++] = static_cast<std::uint32_t>(carry % LIMB_BASE);
    carry /= LIMB_BASE;
  }
}

// Every finite single-precision magnitude is m * 2^k with m below 2^24 and
// k from -149 to 104. 2^k for k >= 0; for k < 0, 2^k = 5^-k * 10^k, so the
// table holds 5^-k scaled by 10^k and every entry is an exact integer.
constexpr int LOWEST_BINARY_POWER = -149;
constexpr int HIGHEST_BINARY_POWER = 104;
constexpr int POWER_COUNT = HIGHEST_BINARY_POWER - LOWEST_BINARY_POWER + 1;

constexpr std::size_t power_index(int binary_power) {
  return static_cast<std::size_t>(binary_power - LOWEST_BINARY_POWER);
}

// Each entry from its neighbour nearer to 2^0, so that the whole table costs
// one small multiplication per entry (and stays within constexpr limits).
constexpr std::array<ScaledDecimal, POWER_COUNT> make_binary_powers() {
  std::array<ScaledDecimal, POWER_COUNT> table{};
  ScaledDecimal& one = table[power_index(0)];
  one.limbs[0] = 1;
  one.count = 1;
  for (int k = 1; k <= HIGHEST_BINARY_POWER; ++k) {
    table[power_index(k)] = table[power_index(k - 1)];
    multiply_in_place(table[power_index(k)], 2);
  }
  for (int k = -1; k >= LOWEST_BINARY_POWER; --k) {
    table[power_index(k)] = table[power_index(k + 1)];
    multiply_in_place(table[power_index(k)], 5);
    table[power_index(k)].ten_power = k;
  }
  return table;
}

constexpr std::array<ScaledDecimal, POWER_COUNT> BINARY_POWERS = make_binary_powers();

int decimal_digit_count(std::uint64_t value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

std::uint64_t power_of_ten(int exponent) {
  std::uint64_t result = 1;
  for (int i = 0; i < exponent; ++i) result *= 10;
  return result;
}

}  // namespace

LeadingDigits leading_digits(std::uint32_t bits) {
  const std::uint32_t exponent_field = (bits >> 23) & 0xFFu;
  const std::uint32_t fraction = bits & 0x7FFFFFu;
  // Subnormals share the lowest normal exponent and lack the hidden bit.
  const std::uint32_t significand = exponent_field == 0 ? fraction : (fraction | 0x800000u);
  const int binary_power = exponent_field == 0 ? -149 : static_cast<int>(exponent_field) - 150;
  if (significand == 0) return {0, 0};

  ScaledDecimal exact = BINARY_POWERS[power_index(binary_power)];
  multiply_in_place(exact, significand);

  // The top limb and the one below it hold at least 10 digits whenever there
  // are two limbs, more than the 8 needed; digits further down cannot matter.
  const int top = exact.count - 1;
  const std::uint64_t top_limb = exact.limbs[static_cast<std::size_t>(top)];
  const int top_digits = decimal_digit_count(top_limb);
  const int total_digits = 9 * top + top_digits;
  std::uint64_t first_eight = 0;
  if (top == 0) {
    // A short integer is padded with zeros, which is exact.
    first_eight = top_digits >= 8 ? top_limb / power_of_ten(top_digits - 8)
                                   : top_limb * power_of_ten(8 - top_digits);
  } else {
    const std::uint64_t window = top_limb * LIMB_BASE + exact.limbs[static_cast<std::size_t>(top - 1)];
    first_eight = window / power_of_ten(top_digits + 9 - 8);
  }
  return {static_cast<std::uint32_t>(first_eight), total_digits - 1 + exact.ten_power};
}
