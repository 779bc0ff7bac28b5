#include "display/display_range_set.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace skyflat {

namespace {

constexpr int last_bin = band_bins - 1;  // bins 0..300
using Histogram = BandHistogram;
using Smoothed = std::array<double, band_bins>;

// The bin of v: the nearest bin centre. pixel_min and pixel_max bound every
// pixel, so this lies in 0..300; it is clamped all the same, so that a state
// that breaks the bound cannot index outside the histogram.
int bin_of(double v, double low, double bin_width) {
  const double bin = std::floor((v - low) / bin_width + 0.5);
  if (!(bin > 0)) return 0;  // also NaN
  if (bin > last_bin) return last_bin;
  return static_cast<int>(bin);
}

Histogram histogram_count(const ImageView& image, double pixel_min, double pixel_max) {
  Histogram counts{};
  const double bin_width = (pixel_max - pixel_min) / last_bin;
  for (int y = 0; y < image.height; ++y) {
    const double* row = image.row(y);
    for (int x = 0; x < image.width; ++x)
      ++counts[static_cast<std::size_t>(bin_of(row[x], pixel_min, bin_width))];
  }
  return counts;
}

// The fullest bin; of equally full bins the lowest.
int mode_bin(const Histogram& counts) {
  int mode = 0;
  std::int64_t best = 0;
  for (int i = 0; i <= last_bin; ++i)
    if (counts[static_cast<std::size_t>(i)] > best) {
      best = counts[static_cast<std::size_t>(i)];
      mode = i;
    }
  return mode;
}

// Root-sum-square over five bins, divided by 5; the two bins at each end
// are left 0.
Smoothed smoothed_histogram(const Histogram& counts) {
  Smoothed smoothed{};
  for (int i = 2; i <= last_bin - 2; ++i) {
    double sum = 0;
    for (int j = i - 2; j <= i + 2; ++j) {
      const auto c = static_cast<double>(counts[static_cast<std::size_t>(j)]);
      sum += c * c;
    }
    smoothed[static_cast<std::size_t>(i)] = std::sqrt(sum) / 5;
  }
  return smoothed;
}

// The data value at the centre of bin i, rounded half up.
double bin_value(int i, double pixel_min, double pixel_max) {
  return std::floor(i / 300.0 * (pixel_max - pixel_min) + pixel_min + 0.5);
}

// The first bin from `mode` in steps of `step` (up to and including `end`)
// whose smoothed count is below the threshold, or -1.
int first_below(const Smoothed& smoothed, int mode, int step, int end, double threshold) {
  for (int i = mode;; i += step) {
    if (smoothed[static_cast<std::size_t>(i)] < threshold) return i;
    if (i == end) return -1;
  }
}

}  // namespace

int band_bin(double v, double pixel_min, double pixel_max) {
  return bin_of(v, pixel_min, (pixel_max - pixel_min) / last_bin);
}

DisplayBand display_band(const BandHistogram& counts, double pixel_min, double pixel_max,
                         DisplayBand band) {
  if (pixel_max == pixel_min) return {std::floor(pixel_min + 0.5), 1};
  const int mode = mode_bin(counts);
  const Smoothed smoothed = smoothed_histogram(counts);
  const double threshold = 0.1 * smoothed[static_cast<std::size_t>(mode)];

  if (const int low = first_below(smoothed, mode, -1, 0, threshold); low >= 0)
    band.low = bin_value(low, pixel_min, pixel_max);
  if (const int high = first_below(smoothed, mode, +1, last_bin, threshold); high >= 0)
    band.range = bin_value(high, pixel_min, pixel_max) - band.low;
  if (!(band.range > 0)) band.range = 1;  // also NaN
  return band;
}

DisplayBand display_range_set(const ImageView& image, double pixel_min, double pixel_max,
                              DisplayBand band) {
  if (pixel_max == pixel_min) return {std::floor(pixel_min + 0.5), 1};
  return display_band(histogram_count(image, pixel_min, pixel_max), pixel_min, pixel_max, band);
}

}  // namespace skyflat
