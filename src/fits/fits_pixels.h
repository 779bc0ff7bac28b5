// The pixels of a light frame: big-endian 32-bit IEEE reals, row after row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace skyflat {

// The 4 bytes of a pixel as one word, most significant byte first.
inline std::uint32_t fits_word_load(const unsigned char* b) {
  std::uint32_t w;
  std::memcpy(&w, b, 4);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w;
}

// The value of one pixel's word as IEEE 754 says: sign, exponent field e
// and fraction m give (-1)^s * 2^(e - 127) * (1 + m / 2^23) for e from 1 to
// 254 and the subnormal (-1)^s * 2^-126 * (m / 2^23) for e = 0, so
// 00 00 00 00 is 0 and 80 00 00 00 is -0. Every such value is exact in a
// 64-bit real. (e = 255, infinity or NaN, gives 2^128 * (1 + m / 2^23); the
// reader refuses those frames.) Built from bits with selects and no branch,
// so a loop over a row runs on many pixels at once.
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
inline double fits_pixel_decode(const unsigned char* b) { return fits_word_value(fits_word_load(b)); }

// Eight pixels at once, in the compiler's vector types, so that it runs in
// vector registers on every instruction set.
using PixelWords8 = std::uint32_t __attribute__((vector_size(32)));
using PixelValues8 = double __attribute__((vector_size(64)));

// Eight words, each with its bytes in file order turned into a number.
inline void fits_words_load8(const unsigned char* b, PixelWords8& words) {
  using Bytes32 = unsigned char __attribute__((vector_size(32)));
  Bytes32 bytes;
  std::memcpy(&bytes, b, 32);
  if constexpr (std::endian::native == std::endian::little)
    bytes = __builtin_shufflevector(bytes, bytes, 3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13,
                                    12, 19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31, 30, 29,
                                    28);
  std::memcpy(&words, &bytes, sizeof words);
}

// The words as IEEE singles, widened by the processor's own conversion: for
// every exponent below 255 it gives exactly fits_word_value's result
// (subnormals included, as the program never sets the flush-to-zero modes);
// infinity and NaN, which the reader refuses, stay infinity and NaN here.
inline void fits_words_value8(const PixelWords8& words, PixelValues8& values) {
  using Singles8 = float __attribute__((vector_size(32)));
  Singles8 singles;
  std::memcpy(&singles, &words, sizeof singles);
  values = __builtin_convertvector(singles, PixelValues8);
}

inline void fits_words_decode8(const unsigned char* b, PixelValues8& values) {
  PixelWords8 words;
  fits_words_load8(b, words);
  fits_words_value8(words, values);
}

// Smallest and largest pixel value and the sum in file order. The minimum
// starts at 1000000 and the maximum at 0, as every scan of the program does.
// The pixels that are NaN or infinity are counted; the other figures mean
// nothing when there are any.
struct PixelStats {
  double sum = 0;
  double min = 1000000;
  double max = 0;
  std::size_t non_numbers = 0;
};

// What a scan has seen so far.
struct PixelFacts {
  float min = __builtin_inff();
  float max = -__builtin_inff();
  std::uint32_t nonzero_min_less_1 = 0xFFFFFFFF;  // smallest nonzero |word| less 1
  std::size_t count = 0;
  static constexpr int lanes = 8;
  double sums[lanes] = {};  // partial sums, exact when the frame's exponents allow it
};

// The statistics of a frame's pixels gathered piece by piece, in file
// order, as the pieces are read, while they are still in the caches.
class PixelScan {
 public:
  // The next `count` pixels; their values also into `pixels` when it is not
  // null.
  void add(const unsigned char* data, std::size_t count, double* pixels);
  // The figures once every pixel is added. `data` holds them all, in file
  // order, for the rare frame whose sum or smallest value needs a second
  // look.
  PixelStats finish(const unsigned char* data) const;

 private:
  PixelFacts facts_;
};

// Decodes width x height pixels, for their statistics, and into `pixels`
// (width x height values, row after row) when it is not null.
PixelStats fits_pixels_scan(const unsigned char* data, int width, int height, double* pixels);

}  // namespace skyflat
