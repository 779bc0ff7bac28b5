#include "fits/fits_pixels.h"

#include <cstring>
#include <vector>

#include "fits/cpu_clones.h"

namespace skyflat {

namespace {

inline std::uint32_t pixel_word(const unsigned char* b) { return fits_word_load(b); }
inline double word_decode(std::uint32_t word) { return fits_word_value(word); }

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

// The first zero in file order, with its sign: the scan keeps the first of
// equal values, and -0 equals 0. Only called when the frame has a zero.
double first_zero(const unsigned char* data, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (const std::uint32_t word = pixel_word(data + 4 * i); (word & 0x7FFFFFFF) == 0)
      return word_decode(word);
  return 0;
}

struct RowFacts {
  std::int32_t key_min = 0x7FFFFFFF;
  std::int32_t key_max = -0x7FFFFFFF - 1;
  std::uint32_t e_min = 255;
  std::uint32_t e_max = 0;
  std::size_t non_numbers = 0;  // words with every exponent bit set
  static constexpr int lanes = 8;
  double sums[lanes] = {};  // partial sums, exact when sums_are_exact()
};

// Decodes one row into `out`, widening the facts. Eight pixels at a time
// in vector registers, the rest one by one.
SKYFLAT_CPU_CLONES
void row_decode(const unsigned char* bytes, int width, double* out, RowFacts& f) {
  using Keys8 = std::int32_t __attribute__((vector_size(32)));
  Keys8 key_min = Keys8{} + f.key_min, key_max = Keys8{} + f.key_max;
  PixelWords8 e_min = PixelWords8{} + f.e_min, e_max = PixelWords8{} + f.e_max;
  PixelValues8 sums;
  std::memcpy(&sums, f.sums, sizeof sums);
  PixelWords8 non_numbers = {};
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    PixelWords8 words;
    fits_words_load8(bytes + 4 * x, words);
    PixelValues8 values;
    fits_words_value8(words, values);
    std::memcpy(out + x, &values, sizeof values);
    sums += values;
    const Keys8 signed_words = reinterpret_cast<const Keys8&>(words);
    const Keys8 key = signed_words ^ ((signed_words >> 31) & 0x7FFFFFFF);
    key_min = key < key_min ? key : key_min;
    key_max = key > key_max ? key : key_max;
    const PixelWords8 e = (words >> 23) & 0xFFu;
    const PixelWords8 at_least_1 = e == 0 ? PixelWords8{} + 1u : e;
    const PixelWords8 unit = (words & 0x7FFFFFFFu) == 0 ? PixelWords8{} + 255u : at_least_1;
    e_min = unit < e_min ? unit : e_min;
    e_max = e > e_max ? e : e_max;
    non_numbers += (e == 0xFFu) & 1u;
  }
  std::memcpy(f.sums, &sums, sizeof sums);
  for (int l = 0; l < 8; ++l) {
    f.key_min = key_min[l] < f.key_min ? key_min[l] : f.key_min;
    f.key_max = key_max[l] > f.key_max ? key_max[l] : f.key_max;
    f.e_min = e_min[l] < f.e_min ? e_min[l] : f.e_min;
    f.e_max = e_max[l] > f.e_max ? e_max[l] : f.e_max;
    f.non_numbers += non_numbers[l];
  }
  for (int l = 0; x < width; ++x, ++l) {
    const std::uint32_t word = pixel_word(bytes + 4 * x);
    out[x] = word_decode(word);
    f.sums[l] += out[x];
    const std::int32_t key = order_key(word);
    f.key_min = key < f.key_min ? key : f.key_min;
    f.key_max = key > f.key_max ? key : f.key_max;
    const std::uint32_t e = (word >> 23) & 0xFF;
    const std::uint32_t unit = unit_exponent(word);
    f.e_min = unit < f.e_min ? unit : f.e_min;
    f.e_max = e > f.e_max ? e : f.e_max;
    f.non_numbers += e == 0xFF;
  }
}

}  // namespace

PixelStats fits_pixels_scan(const unsigned char* data, int width, int height, double* pixels) {
  PixelStats stats;
  if (width <= 0 || height <= 0) return stats;
  const auto w = static_cast<std::size_t>(width);
  // Without a target the rows are decoded into a scratch row.
  std::vector<double> scratch(pixels == nullptr ? w : 0);
  RowFacts facts;
  for (int y = 0; y < height; ++y) {
    double* row = pixels == nullptr ? scratch.data() : pixels + static_cast<std::size_t>(y) * w;
    row_decode(data + static_cast<std::size_t>(y) * w * 4, width, row, facts);
  }

  stats.non_numbers = facts.non_numbers;
  const std::size_t count = w * static_cast<std::size_t>(height);
  if (sums_are_exact(count, static_cast<int>(facts.e_min), static_cast<int>(facts.e_max))) {
    for (double s : facts.sums) stats.sum += s;
  } else {
    // The sum in file order, one pixel after the other.
    for (std::size_t i = 0; i < count; ++i) stats.sum += word_decode(pixel_word(data + 4 * i));
  }
  // The scan that starts from 1000000 and 0 ends at these.
  double smallest = word_decode(static_cast<std::uint32_t>(order_key(static_cast<std::uint32_t>(facts.key_min))));
  if (smallest == 0) smallest = first_zero(data, count);
  const double largest = word_decode(static_cast<std::uint32_t>(order_key(static_cast<std::uint32_t>(facts.key_max))));
  if (smallest < stats.min) stats.min = smallest;
  if (largest > stats.max) stats.max = largest;
  return stats;
}

}  // namespace skyflat
