#include "display/display_range_set.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace skyflat {

namespace {

constexpr int last_bin = 300;  // bins 0..300
using Histogram = std::array<std::int64_t, last_bin + 1>;
using Smoothed = std::array<double, last_bin + 1>;

// The pixels of the selected image, row-major at the arrays' capacity, or
// nullptr for a plane that was never written (it reads as 0).
const double* selected_pixels(const ProgramState& state) {
  if (state.frame_index == flat_frame_index) return state.sky_flat.data();
  if (state.frame_index < 0 || state.frame_index >= plane_capacity) return nullptr;
  return state.frame_stack.written_plane(state.frame_index);
}

// The bin of v: the nearest bin centre. pixel_min and pixel_max bound every
// pixel, so this lies in 0..300; it is clamped all the same, so that a state
// that breaks the bound cannot index outside the histogram.
int bin_of(double v, double low, double bin_width) {
  const double bin = std::floor((v - low) / bin_width + 0.5);
  if (!(bin > 0)) return 0;  // also NaN
  if (bin > last_bin) return last_bin;
  return static_cast<int>(bin);
}

Histogram histogram_count(const ProgramState& state) {
  Histogram counts{};
  const int width = walk_width(state);
  const int height = walk_height(state);
  const double bin_width = (state.pixel_max - state.pixel_min) / last_bin;
  const double* pixels = selected_pixels(state);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double v = pixels == nullptr ? 0.0 : pixels[cell_offset(x, y)];
      ++counts[static_cast<std::size_t>(bin_of(v, state.pixel_min, bin_width))];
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
double bin_value(int i, const ProgramState& state) {
  return std::floor(i / 300.0 * (state.pixel_max - state.pixel_min) + state.pixel_min + 0.5);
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

void display_range_set(ProgramState& state) {
  if (state.pixel_max == state.pixel_min) {
    state.display_low = std::floor(state.pixel_min + 0.5);
    state.display_range = 1;
    return;
  }
  const Histogram counts = histogram_count(state);
  const int mode = mode_bin(counts);
  const Smoothed smoothed = smoothed_histogram(counts);
  const double threshold = 0.1 * smoothed[static_cast<std::size_t>(mode)];

  if (const int low = first_below(smoothed, mode, -1, 0, threshold); low >= 0)
    state.display_low = bin_value(low, state);
  if (const int high = first_below(smoothed, mode, +1, last_bin, threshold); high >= 0)
    state.display_range = bin_value(high, state) - state.display_low;
  if (!(state.display_range > 0)) state.display_range = 1;  // also NaN
}

}  // namespace skyflat
