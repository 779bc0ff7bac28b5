#include "fits/fits_pixels.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "fits/cpu_clones.h"

namespace skyflat {

namespace {

inline std::uint32_t pixel_word(const unsigned char* b) { return fits_word_load(b); }
inline double word_decode(std::uint32_t word) { return fits_word_value(word); }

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

// Decodes `count` pixels, widening the facts, and stores the values in
// `out` when Store. Eight pixels at a time in vector registers, the rest one
// by one, every word widened by the processor (NaN and infinity stay what
// they are, so that they leave the sums not finite). The lanes of the
// partial sums need not follow rows: they matter only when the sums are
// exact, and then any order gives the same sum. The range is kept on the
// singles themselves (their order is the decoded values'); a zero's sign is
// settled later from the file. A zero's magnitude less 1 wraps to the
// largest word, so the smallest nonzero magnitude is found without a
// select.
template <bool Store>
__attribute__((always_inline)) inline void pixels_decode(const unsigned char* bytes, std::size_t count,
                                                         double* out, PixelFacts& f) {
  using Singles8 = float __attribute__((vector_size(32)));
  Singles8 low = Singles8{} + f.min, high = Singles8{} + f.max;
  PixelWords8 nonzero_min = PixelWords8{} + f.nonzero_min_less_1;
  PixelValues8 sums;
  std::memcpy(&sums, f.sums, sizeof sums);
  std::size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    PixelWords8 words;
    fits_words_load8(bytes + 4 * x, words);
    PixelValues8 values;
    fits_words_value8(words, values);
    if constexpr (Store) std::memcpy(out + x, &values, sizeof values);
    sums += values;
    Singles8 singles;
    std::memcpy(&singles, &words, sizeof singles);
    low = singles < low ? singles : low;
    high = singles > high ? singles : high;
    const PixelWords8 less_1 = (words & 0x7FFFFFFFu) - 1u;
    nonzero_min = less_1 < nonzero_min ? less_1 : nonzero_min;
  }
  std::memcpy(f.sums, &sums, sizeof sums);
  for (int l = 0; l < 8; ++l) {
    f.min = low[l] < f.min ? low[l] : f.min;
    f.max = high[l] > f.max ? high[l] : f.max;
    f.nonzero_min_less_1 = nonzero_min[l] < f.nonzero_min_less_1 ? nonzero_min[l] : f.nonzero_min_less_1;
  }
  for (int l = 0; x < count; ++x, ++l) {
    const std::uint32_t word = pixel_word(bytes + 4 * x);
    const float single = std::bit_cast<float>(word);
    const double value = single;
    if constexpr (Store) out[x] = value;
    f.sums[l] += value;
    f.min = single < f.min ? single : f.min;
    f.max = single > f.max ? single : f.max;
    const std::uint32_t less_1 = (word & 0x7FFFFFFFu) - 1;
    f.nonzero_min_less_1 = less_1 < f.nonzero_min_less_1 ? less_1 : f.nonzero_min_less_1;
  }
}

SKYFLAT_CPU_CLONES void pixels_scan(const unsigned char* bytes, std::size_t count, PixelFacts& f) {
  pixels_decode<false>(bytes, count, nullptr, f);
}

SKYFLAT_CPU_CLONES void pixels_scan_store(const unsigned char* bytes, std::size_t count, double* out,
                                          PixelFacts& f) {
  pixels_decode<true>(bytes, count, out, f);
}

}  // namespace

void PixelScan::add(const unsigned char* data, std::size_t count, double* pixels) {
  if (pixels == nullptr)
    pixels_scan(data, count, facts_);
  else
    pixels_scan_store(data, count, pixels, facts_);
  facts_.count += count;
}

PixelStats PixelScan::finish(const unsigned char* data) const {
  PixelStats stats;
  const std::size_t count = facts_.count;
  if (count == 0) return stats;
  // Sums of finite singles stay far below the 64-bit range: a sum that is
  // not finite had a NaN or an infinity in it, and then they are counted.
  if (!std::all_of(std::begin(facts_.sums), std::end(facts_.sums), [](double s) { return std::isfinite(s); })) {
    for (std::size_t i = 0; i < count; ++i) stats.non_numbers += (pixel_word(data + 4 * i) & 0x7F800000u) == 0x7F800000u;
    return stats;
  }
  // The largest magnitude is the smallest value's or the largest's.
  const float largest_magnitude = std::max(std::fabs(facts_.min), std::fabs(facts_.max));
  const std::uint32_t e_max = std::bit_cast<std::uint32_t>(largest_magnitude) >> 23;
  const std::uint32_t e_min =
      facts_.nonzero_min_less_1 == 0xFFFFFFFF ? 255 : unit_exponent(facts_.nonzero_min_less_1 + 1);
  if (sums_are_exact(count, static_cast<int>(e_min), static_cast<int>(e_max))) {
    for (double s : facts_.sums) stats.sum += s;
  } else {
    // The sum in file order, one pixel after the other.
    for (std::size_t i = 0; i < count; ++i) stats.sum += word_decode(pixel_word(data + 4 * i));
  }
  // The scan that starts from 1000000 and 0 ends at these.
  double smallest = facts_.min;
  if (smallest == 0) smallest = first_zero(data, count);
  const double largest = facts_.max;
  if (smallest < stats.min) stats.min = smallest;
  if (largest > stats.max) stats.max = largest;
  return stats;
}

PixelStats fits_pixels_scan(const unsigned char* data, int width, int height, double* pixels) {
  if (width <= 0 || height <= 0) return {};
  PixelScan scan;
  scan.add(data, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), pixels);
  return scan.finish(data);
}

}  // namespace skyflat
