// The pixels of a light frame: big-endian 32-bit reals, row after row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace skyflat {

// The value of one pixel's big-endian word as IEEE 754 says: sign,
// exponent field e and fraction m give (-1)^s * 2^(e - 127) * (1 + m / 2^23)
// for e from 1 to 254 and the subnormal (-1)^s * 2^-126 * (m / 2^23) for
// e = 0, so 00 00 00 00 is 0 and 80 00 00 00 is -0. Every such value is
// exact in a 64-bit real. (e = 255, infinity or NaN, gives 2^128 * (1 + m /
// 2^23); the reader refuses those frames.) Built from bits with selects and
// no branch, so a loop over a row runs on many pixels at once.
inline double fits_word_value(std::uint32_t word) {
  const std::uint64_t sign = std::uint64_t{word >> 31} << 63;
  const std::uint64_t exponent = (word >> 23) & 0xFF;
  const std::uint64_t fraction = std::uint64_t{word & 0x7FFFFF} << 29;
  const bool subnormal = exponent == 0;
  // A subnormal is 2^-126 * (1 + m / 2^23) less 2^-126, exactly; the
  // magnitude is formed first so that the sign of a zero is kept.
  const std::uint64_t e = subnormal ? 1 : exponent;
  const double with_lead = std::bit_cast<double>(((e + 1023 - 127) << 52) | fraction);
  const double lead = std::bit_cast<double>(subnormal ? std::uint64_t{1023 - 126} << 52 : 0);
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(with_lead - lead) | sign);
}

// The value of the 4 bytes of one pixel, first byte most significant.
inline double fits_pixel_decode(const unsigned char* b) {
  return fits_word_value((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                         (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]});
}

// How many of `count` pixels have all exponent bits set (NaN or infinity in
// IEEE terms): the program does not read such frames.
std::size_t fits_non_number_count(const unsigned char* data, std::size_t count);

// Smallest and largest pixel value and the sum in file order. The minimum
// starts at 1000000 and the maximum at 0, as every scan of the program does.
struct PixelStats {
  double sum = 0;
  double min = 1000000;
  double max = 0;
};

// Decodes width x height pixels into rows of `plane` (row stride
// `stride` values), and into `copy` as well when it is not null.
PixelStats fits_pixels_store(const unsigned char* data, int width, int height, std::size_t stride,
                             double* plane, double* copy);

}  // namespace skyflat
