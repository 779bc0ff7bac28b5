#include "fits/fits_real.h"

#include <bit>

namespace skyflat {

namespace {

constexpr std::uint32_t largest_finite = 0x7F7FFFFF;
constexpr std::uint32_t quiet_nan = 0x7FC00000;
constexpr int lowest_digit = -100;  // the last binary digit kept is 2^-100

}  // namespace

std::uint32_t fits_real_encode(double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const std::uint32_t sign = static_cast<std::uint32_t>(bits >> 63) << 31;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t mantissa = bits & 0xFFFFFFFFFFFFFull;

  if (biased == 0x7FF) return mantissa != 0 ? quiet_nan : (sign | largest_finite);
  const int exponent = biased - 1023;  // also covers zero and subnormals: far below -100
  if (exponent < lowest_digit) return 0;
  if (exponent > 127) return sign | largest_finite;

  // Dropping the low 29 of the 52 mantissa bits truncates toward zero.
  std::uint32_t fraction = static_cast<std::uint32_t>(mantissa >> 29);
  // Within 23 digits of 2^-100 the digits below 2^-100 are not kept either.
  const int kept = exponent - lowest_digit;  // fraction digits at or above 2^-100
  if (kept < 23) fraction &= ~((std::uint32_t{1} << (23 - kept)) - 1);
  return sign | (static_cast<std::uint32_t>(exponent + 127) << 23) | fraction;
}

void fits_row_encode(const double* values, int count, unsigned char* out) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t w = fits_real_encode(values[i]);
    out[0] = static_cast<unsigned char>(w >> 24);
    out[1] = static_cast<unsigned char>(w >> 16);
    out[2] = static_cast<unsigned char>(w >> 8);
    out[3] = static_cast<unsigned char>(w);
    out += 4;
  }
}

}  // namespace skyflat
