/*
 * Chooses the black level and range of a frame's grey band from a 301-bin histogram. It finds the
 * fullest bin, smooths the counts by root-sum-square over five bins, and searches outward on each
 * side for the first bin below a tenth of the smoothed peak. band_bin files values into the bins
 * display_band reads, so both need the same min and max.
 */
#include "display/any_frame_band.h"

#include <cmath>

namespace skyflat {

namespace {

constexpr int last_bin = band_bins - 1;
using Smoothed = std::array<double, band_bins>;

int mode_bin(const BandHistogram& counts) {
  int mode = 0;
  std::int64_t best = 0;
  for (int i = 0; i <= last_bin; ++i)
    if (counts[static_cast<std::size_t>(i)] > best) {
      best = counts[static_cast<std::size_t>(i)];
      mode = i;
    }
  return mode;
}

Smoothed smoothed_histogram(const BandHistogram& counts) {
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

int first_below(const Smoothed& smoothed, int mode, int step, int end, double threshold) {
  for (int i = mode;; i += step) {
    if (smoothed[static_cast<std::size_t>(i)] < threshold) return i;
    if (i == end) return -1;
  }
}

}  // namespace

int band_bin(double v, double min, double max) {
  // Nearest bin centre: with min 0 and max 300 each bin is 1 wide; v = 10.4 gives floor(10.9) =
  // 10, v = 10.5 gives 11.
  const double bin = std::floor((v - min) / ((max - min) / last_bin) + 0.5);
  if (!(bin > 0)) return 0;
  if (bin > last_bin) return last_bin;
  return static_cast<int>(bin);
}

DisplayBand display_band(const BandHistogram& counts, double min, double max) {
  DisplayBand band;
  if (max == min) return {std::floor(min + 0.5), 1};
  auto value = [&](int i) { return std::floor(i / 300.0 * (max - min) + min + 0.5); };
  const int mode = mode_bin(counts);
  const Smoothed smoothed = smoothed_histogram(counts);
  const double threshold = 0.1 * smoothed[static_cast<std::size_t>(mode)];
  // When no bin is found, low stays at its default of 0, and the range is measured from 0.
  if (const int low = first_below(smoothed, mode, -1, 0, threshold); low >= 0) band.low = value(low);
  if (const int high = first_below(smoothed, mode, +1, last_bin, threshold); high >= 0)
    band.range = value(high) - band.low;
  // A range of 0 or less, or NaN, becomes 1.
  if (!(band.range > 0)) band.range = 1;
  return band;
}

}  // namespace skyflat
