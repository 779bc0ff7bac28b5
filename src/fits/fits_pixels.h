// The pixels of a light frame: big-endian 32-bit reals, row after row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace skyflat {

// Decodes the 4 bytes of one pixel as
//   (-1)^s * 2^(e - 127) * (1 + m / 2^23)
// for every exponent e, so four zero bytes give 2^-127, not 0. For e below
// 255 this is exact in a 64-bit real; its bits are built directly.
inline double fits_pixel_decode(const unsigned char* b) {
  const std::uint32_t word = (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                             (std::uint32_t{b[2]} << 8) | std::uint32_t{b[3]};
  const std::uint64_t sign = word >> 31;
  const std::uint64_t exponent = (word >> 23) & 0xFF;
  const std::uint64_t fraction = word & 0x7FFFFF;
  return std::bit_cast<double>((sign << 63) | ((exponent + 1023 - 127) << 52) | (fraction << 29));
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
