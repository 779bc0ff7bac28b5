#include "fits/fits_pixels.h"

#include <cstring>

#include "state/cpu_clones.h"

namespace skyflat {

namespace {

// The 4 bytes of a pixel as one big-endian word.
inline std::uint32_t pixel_word(const unsigned char* b) {
  std::uint32_t w;
  std::memcpy(&w, b, 4);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap32(w);
  return w;
}

// A key whose signed order is the order of the decoded values: the decoding
// is monotonic in sign and magnitude, so negative words get their magnitude
// bits flipped. The map is its own inverse.
inline std::int32_t order_key(std::uint32_t word) {
  const auto s = static_cast<std::int32_t>(word);
  return s ^ ((s >> 31) & 0x7FFFFFFF);
}

// Every pixel is an integer multiple of 2^(e_min - 150), e_min the smallest
// exponent field of the frame's nonzero pixels (a subnormal, field 0, counts
// as 1: it is a multiple of 2^-149), and below 2^(e_max - 126) in magnitude.
// When count x 2^(e_max - 126) <= 2^53 x 2^(e_min - 150), every partial
// sum, in whatever order it is formed, is such a multiple below 2^53 of
// them, which a 64-bit real holds exactly: no addition rounds, and any order
// gives the sum in file order bit for bit. Zeros are multiples of any unit
// and do not count.
bool sums_are_exact(std::size_t count, int e_min, int e_max) {
  int log2_count = 0;
  while ((std::size_t{1} << log2_count) < count) ++log2_count;
  return e_max - e_min + log2_count <= 29;
}

// The exponent field that sets a pixel's unit for the exactness test: 255
// (no bound) for a zero, at least 1 for a subnormal.
inline std::uint32_t unit_exponent(std::uint32_t word) {
  const std::uint32_t e = (word >> 23) & 0xFF;
  const std::uint32_t at_least_1 = e == 0 ? 1 : e;
  return (word & 0x7FFFFFFF) == 0 ? 255 : at_least_1;
}

struct RowFacts {
  std::int32_t key_min = 0x7FFFFFFF;
  std::int32_t key_max = -0x7FFFFFFF - 1;
  std::uint32_t e_min = 255;
  std::uint32_t e_max = 0;
  static constexpr int lanes = 8;
  double sums[lanes] = {};  // partial sums, exact when sums_are_exact()
};

// Decodes one row into `out`, widening the facts. Every step is the same
// for every pixel, so the compiler runs it on many pixels at once.
SKYFLAT_CPU_CLONES
void row_decode(const unsigned char* bytes, int width, double* out, RowFacts& f) {
  std::int32_t key_min = f.key_min, key_max = f.key_max;
  std::uint32_t e_min = f.e_min, e_max = f.e_max;
  for (int x = 0; x < width; ++x) {
    const std::uint32_t word = pixel_word(bytes + 4 * x);
    out[x] = fits_word_value(word);
    const std::int32_t key = order_key(word);
    key_min = key < key_min ? key : key_min;
    key_max = key > key_max ? key : key_max;
    const std::uint32_t e = (word >> 23) & 0xFF;
    const std::uint32_t unit = unit_exponent(word);
    e_min = unit < e_min ? unit : e_min;
    e_max = e > e_max ? e : e_max;
  }
  int x = 0;
  for (; x + RowFacts::lanes <= width; x += RowFacts::lanes)
    for (int l = 0; l < RowFacts::lanes; ++l) f.sums[l] += out[x + l];
  for (int l = 0; x < width; ++x, ++l) f.sums[l] += out[x];
  f.key_min = key_min;
  f.key_max = key_max;
  f.e_min = e_min;
  f.e_max = e_max;
}

// The first zero in file order, with its sign: the scan keeps the first of
// equal values, and -0 equals 0. Only called when the frame has a zero.
double first_zero(const double* plane, int width, int height, std::size_t stride) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (const double v = plane[static_cast<std::size_t>(y) * stride + x]; v == 0) return v;
  return 0;
}

}  // namespace

SKYFLAT_CPU_CLONES
std::size_t fits_non_number_count(const unsigned char* data, std::size_t count) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) n += ((pixel_word(data + 4 * i) >> 23) & 0xFF) == 0xFF;
  return n;
}

PixelStats fits_pixels_store(const unsigned char* data, int width, int height, std::size_t stride,
                             double* plane, double* copy) {
  RowFacts facts;
  for (int y = 0; y < height; ++y) {
    double* row = plane + static_cast<std::size_t>(y) * stride;
    row_decode(data + static_cast<std::size_t>(y) * width * 4, width, row, facts);
    if (copy != nullptr) std::memcpy(copy + static_cast<std::size_t>(y) * stride, row, sizeof(double) * width);
  }

  PixelStats stats;
  if (width <= 0 || height <= 0) return stats;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (sums_are_exact(count, static_cast<int>(facts.e_min), static_cast<int>(facts.e_max))) {
    for (double s : facts.sums) stats.sum += s;
  } else {
    // The sum in file order, one pixel after the other.
    for (int y = 0; y < height; ++y) {
      const double* row = plane + static_cast<std::size_t>(y) * stride;
      for (int x = 0; x < width; ++x) stats.sum += row[x];
    }
  }
  // The scan that starts from 1000000 and 0 ends at these.
  double smallest = fits_word_value(static_cast<std::uint32_t>(order_key(static_cast<std::uint32_t>(facts.key_min))));
  if (smallest == 0) smallest = first_zero(plane, width, height, stride);
  const double largest = fits_word_value(static_cast<std::uint32_t>(order_key(static_cast<std::uint32_t>(facts.key_max))));
  if (smallest < stats.min) stats.min = smallest;
  if (largest > stats.max) stats.max = largest;
  return stats;
}

}  // namespace skyflat
