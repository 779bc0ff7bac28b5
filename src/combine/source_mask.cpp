#include "combine/source_mask.h"

#include <algorithm>
#include <cmath>

namespace skyflat {

namespace {

// The median of v[0..n) (the mean of the two middle values when n is
// even, as numpy's); reorders v.
double median_of(float* v, std::size_t n) {
  float* mid = v + n / 2;
  std::nth_element(v, mid, v + n);
  if (n % 2 == 1) return *mid;
  const float below = *std::max_element(v, mid);
  return (static_cast<double>(below) + static_cast<double>(*mid)) / 2;
}

// Population standard deviation of v[0..n).
double spread(const float* v, std::size_t n) {
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) sum += v[i];
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = v[i] - mean;
    squares += d * d;
  }
  return std::sqrt(squares / static_cast<double>(n));
}

constexpr int clip_rounds = 10;
constexpr double clip_sigma = 3;

}  // namespace

SkyBackground clipped_background(const float* values, std::size_t n) {
  std::vector<float> s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(values[i])) s.push_back(values[i]);
  SkyBackground sky;
  sky.valid = static_cast<std::int64_t>(s.size());
  if (s.empty()) {
    sky.background = sky.sigma = std::nan("");
    return sky;
  }
  // Each round keeps the values within the bounds of the values left, in
  // place; nth_element finds the medians without a full sort.
  std::size_t n_left = s.size();
  for (int round = 0; round < clip_rounds && n_left > 0; ++round) {
    const double centre = median_of(s.data(), n_left);
    const double d = spread(s.data(), n_left);
    const double low = centre - clip_sigma * d;
    const double high = centre + clip_sigma * d;
    const auto kept = static_cast<std::size_t>(
        std::partition(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n_left),
                       [&](float v) { return v >= low && v <= high; }) -
        s.begin());
    if (kept == n_left) break;
    n_left = kept;
  }
  if (n_left == 0) {
    sky.background = sky.sigma = std::nan("");
    return sky;
  }
  sky.background = median_of(s.data(), n_left);
  sky.sigma = spread(s.data(), n_left);
  return sky;
}

SourceMask::SourceMask(long width, long height)
    : width_(width), height_(height),
      bits_((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) + 63) / 64, 0) {}

std::int64_t SourceMask::count() const {
  std::int64_t n = 0;
  for (std::uint64_t w : bits_) n += __builtin_popcountll(w);
  return n;
}

std::uint64_t source_mask_bytes(long width, long height) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) + 63) / 64 * 8;
}

SourceMask find_sources(const float* values, long width, long height, const SkyBackground& sky,
                        const MaskRule& rule) {
  SourceMask mask(width, height);
  if (!std::isfinite(sky.background) || !std::isfinite(sky.sigma)) return mask;
  const double threshold = sky.background + rule.sigma * sky.sigma;
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // 0: not a candidate, 1: above the threshold, 2: already in a group.
  std::vector<std::uint8_t> state(n);
  for (std::size_t i = 0; i < n; ++i) state[i] = values[i] > threshold;  // NaN is never above
  // Rows of the masked area, set as bytes first and packed at the end.
  std::vector<std::uint8_t> out(n);
  // The disk: half-widths of its rows.
  const int r = std::max(0, rule.grow);
  std::vector<long> half(static_cast<std::size_t>(2 * r + 1));
  for (int dy = -r; dy <= r; ++dy)
    half[static_cast<std::size_t>(dy + r)] = static_cast<long>(std::floor(std::sqrt(double(r * r - dy * dy)) + 1e-9));
  std::vector<std::size_t> stack, group;
  for (std::size_t start = 0; start < n; ++start) {
    if (state[start] != 1) continue;
    group.clear();
    stack.assign(1, start);
    state[start] = 2;
    while (!stack.empty()) {
      const std::size_t i = stack.back();
      stack.pop_back();
      group.push_back(i);
      const long x = static_cast<long>(i % static_cast<std::size_t>(width));
      const long y = static_cast<long>(i / static_cast<std::size_t>(width));
      for (long ny = std::max(0L, y - 1); ny <= std::min(height - 1, y + 1); ++ny)
        for (long nx = std::max(0L, x - 1); nx <= std::min(width - 1, x + 1); ++nx) {
          const std::size_t j = static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) + static_cast<std::size_t>(nx);
          if (state[j] == 1) {
            state[j] = 2;
            stack.push_back(j);
          }
        }
    }
    if (static_cast<long>(group.size()) < rule.min_pixels) continue;
    for (std::size_t i : group) {
      const long x = static_cast<long>(i % static_cast<std::size_t>(width));
      const long y = static_cast<long>(i / static_cast<std::size_t>(width));
      for (int dy = -r; dy <= r; ++dy) {
        const long yy = y + dy;
        if (yy < 0 || yy >= height) continue;
        const long h = half[static_cast<std::size_t>(dy + r)];
        const long x0 = std::max(0L, x - h), x1 = std::min(width - 1, x + h);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(yy * width + x0),
                  out.begin() + static_cast<std::ptrdiff_t>(yy * width + x1 + 1), std::uint8_t{1});
      }
    }
  }
  for (long y = 0; y < height; ++y)
    for (long x = 0; x < width; ++x)
      if (out[static_cast<std::size_t>(y * width + x)]) mask.set(x, y);
  return mask;
}

}  // namespace skyflat
