// The pixels of a light frame: big-endian 32-bit reals, row after row.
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

// Decodes a pixel word as
//   (-1)^s * 2^(e - 127) * (1 + m / 2^23)
// for every exponent e, so four zero bytes give 2^-127, not 0. For e below
// 255 this is exact in a 64-bit real; its bits are built directly (the
// exponent rebiased, the fraction moved up), the same for every word, so
// that loops over many words run in vector registers.
inline double fits_word_decode(std::uint32_t word) {
  const std::uint64_t sign = std::uint64_t{word & 0x80000000u} << 32;
  const std::uint64_t magnitude = (std::uint64_t{word & 0x7FFFFFFFu} << 29) + (std::uint64_t{1023 - 127} << 52);
  return std::bit_cast<double>(sign | magnitude);
}

inline double fits_pixel_decode(const unsigned char* b) { return fits_word_decode(fits_word_load(b)); }

// Eight pixels at once: the same decoding as fits_word_decode, written with
// the compiler's vector types, so that it runs in vector registers on every
// instruction set (the compiler does not find this form for the scalar
// loop by itself).
using PixelWords8 = std::uint32_t __attribute__((vector_size(32)));
using PixelBits8 = std::uint64_t __attribute__((vector_size(64)));
using PixelValues8 = double __attribute__((vector_size(64)));

// Eight words, each with its bytes in file order turned into a number.
inline void fits_words_load8(const unsigned char* b, PixelWords8& words) {
  using Bytes32 = unsigned char __attribute__((vector_size(32)));
  Bytes32 bytes;
  std::memcpy(&bytes, b, 32);
  if constexpr (std::endian::native == std::endian::little)
    bytes = __builtin_shuffle(bytes, Bytes32{3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,
                                             19, 18, 17, 16, 23, 22, 21, 20, 27, 26, 25, 24, 31,
                                             30, 29, 28});
  std::memcpy(&words, &bytes, sizeof words);
}

inline void fits_words_value8(const PixelWords8& words, PixelValues8& values) {
  const PixelBits8 wide = __builtin_convertvector(words, PixelBits8);
  const PixelBits8 bits = ((wide & 0x80000000u) << 32) |
                          (((wide & 0x7FFFFFFFu) << 29) + (std::uint64_t{1023 - 127} << 52));
  std::memcpy(&values, &bits, sizeof values);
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

// Decodes width x height pixels, for their statistics, and into `pixels`
// (width x height values, row after row) when it is not null.
PixelStats fits_pixels_scan(const unsigned char* data, int width, int height, double* pixels);

}  // namespace skyflat
