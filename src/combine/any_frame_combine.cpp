/*
 * Combines one region's pixels across frames. Each value is scaled by its frame's factor,
 * non-finite values count as missing, and every result becomes combined + 1, floored at 1. A plain
 * average with no rejection sums straight into the scratch sums and counts. Every other rule
 * copies up to tile_lanes pixels at a time into a 64-byte aligned tile, sorts each lane, drops the
 * minmax values, sigma-clips what is left and takes the median or the mean. CombineScratch must be
 * built for at least the frames and pixels passed in.
 */
#include "combine/any_frame_combine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "combine/tile_sort.h"

namespace skyflat {

namespace {

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr float missing = std::numeric_limits<float>::quiet_NaN();

// For example, 0.3 becomes 1.3 and -2 becomes 1.0. A NaN fails the comparison and stays NaN.
float flat_value(double combined) {
  const double v = combined + 1.0;
  return static_cast<float>(v < 1.0 ? 1.0 : v);
}

// The average without clipping: no sort, sums in frame order.
void average_pixels(const double* values, std::size_t pixels, int frames, const double* factors, float* out,
                    CombineScratch& scratch) {
  double* sums = scratch.sums.data();
  int* counts = scratch.counts.data();
  for (std::size_t p = 0; p < pixels; ++p) {
    sums[p] = 0;
    counts[p] = 0;
  }
  for (int k = 0; k < frames; ++k) {
    const double* v = values + static_cast<std::size_t>(k) * pixels;
    const double f = factors[k];
    for (std::size_t p = 0; p < pixels; ++p) {
      if (!std::isfinite(v[p])) continue;
      sums[p] += v[p] * f;
      ++counts[p];
    }
  }
  for (std::size_t p = 0; p < pixels; ++p)
    out[p] = counts[p] == 0 ? missing : flat_value(sums[p] / counts[p]);
}

// Works on the sorted values from lo up to hi. With 1, 2, 4, 8 it gives (2 + 4) / 2 = 3.
double sorted_median(const double* s, int lo, int hi, std::size_t stride) {
  const int n = hi - lo;
  const int mid = lo + n / 2;
  if (n % 2 == 1) return s[static_cast<std::size_t>(mid) * stride];
  return (s[static_cast<std::size_t>(mid - 1) * stride] + s[static_cast<std::size_t>(mid) * stride]) / 2;
}

}  // namespace

CombineScratch::CombineScratch(int frames, std::size_t pixels)
    : sums(pixels), counts(pixels),
      tile_storage_(static_cast<std::size_t>(tile_rows(frames)) * tile_lanes + 8) {
  auto address = reinterpret_cast<std::uintptr_t>(tile_storage_.data());
  // Rounds the address up to the next multiple of 64.
  tile_ = reinterpret_cast<double*>((address + 63) & ~std::uintptr_t{63});
}

KeptRange sigma_clip_sorted(const double* s, int n, std::size_t stride, double sigma) {
  return sigma_clip_sorted(s, n, stride, sigma, sigma);
}

KeptRange sigma_clip_sorted(const double* s, int n, std::size_t stride, double sigma_low, double sigma_high) {
  auto at = [&](int i) { return s[static_cast<std::size_t>(i) * stride]; };
  KeptRange left{0, n};
  double low = -infinity;
  double high = infinity;
  // Each round forms its bounds from the median and the population deviation (dividing by m) of
  // the values still kept. Because the values are sorted, only the ends are trimmed. With sigma 1,
  // the values 1, 2, 3, 4, 100 lose 100 in the first round and 1 and 4 in the second. The third
  // round's bounds are 2 and 3 and reject nothing, so the result is the range [1, 3).
  for (int round = 0; round < sigma_clip_rounds; ++round) {
    const int m = left.hi - left.lo;
    if (m == 0) {
      // Bounds of no values are NaN, and reject nothing.
      return KeptRange{0, n};
    }
    const double centre = sorted_median(s, left.lo, left.hi, stride);
    double sum = 0;
    for (int i = left.lo; i < left.hi; ++i) sum += at(i);
    const double mean = sum / m;
    double squares = 0;
    for (int i = left.lo; i < left.hi; ++i) {
      const double d = at(i) - mean;
      squares += d * d;
    }
    const double deviation = std::sqrt(squares / m);
    low = centre - deviation * sigma_low;
    high = centre + deviation * sigma_high;
    KeptRange next = left;
    while (next.lo < next.hi && at(next.lo) < low) ++next.lo;
    while (next.hi > next.lo && at(next.hi - 1) > high) --next.hi;
    // A round that rejects nothing ends the loop early.
    if (next.lo == left.lo && next.hi == left.hi) break;
    left = next;
  }
  // The last bounds decide over all the values, as astropy masks them.
  KeptRange kept{0, n};
  while (kept.lo < n && at(kept.lo) < low) ++kept.lo;
  while (kept.hi > kept.lo && at(kept.hi - 1) > high) --kept.hi;
  return kept;
}

void combine_pixels(const CombineRule& rule, const double* values, std::size_t pixels, int frames,
                    const double* factors, float* out, CombineScratch& scratch) {
  // Only an average with no clipping and no minmax rejection takes the unsorted path.
  if (rule.method == CombineMethod::average && rule.sigma <= 0 && rule.reject_low + rule.reject_high == 0) {
    average_pixels(values, pixels, frames, factors, out, scratch);
    return;
  }
  double* tile = scratch.tile();
  constexpr auto lanes = static_cast<std::size_t>(tile_lanes);
  for (std::size_t p0 = 0; p0 < pixels; p0 += lanes) {
    const std::size_t used = std::min(lanes, pixels - p0);
    // Counts each lane's finite values, which sort ahead of the +infinity fill.
    int valid[tile_lanes] = {};
    // Missing values (and the lanes past the region) sort last as +infinity.
    for (int k = 0; k < frames; ++k) {
      const double* v = values + static_cast<std::size_t>(k) * pixels + p0;
      double* row = tile + static_cast<std::size_t>(k) * lanes;
      const double f = factors[k];
      for (std::size_t l = 0; l < lanes; ++l) {
        if (l < used && std::isfinite(v[l])) {
          row[l] = v[l] * f;
          ++valid[l];
        } else {
          row[l] = infinity;
        }
      }
    }
    // Below, each lane l is read as ascending down its frame rows, stepping by `lanes`.
    tile_sort(frames, tile);
    for (std::size_t l = 0; l < used; ++l) {
      const double* sorted = tile + l;
      KeptRange kept{0, valid[l]};
      // Minmax rejection applies only with more values than are dropped. Five values with 1 low
      // and 1 high keep [1, 4), but two values keep both.
      if (valid[l] > rule.reject_low + rule.reject_high) kept = {rule.reject_low, valid[l] - rule.reject_high};
      if (rule.sigma > 0) {
        // Clipping works on the slice left after minmax, and its result is shifted back by
        // kept.lo.
        const KeptRange clipped = sigma_clip_sorted(sorted + static_cast<std::size_t>(kept.lo) * lanes, kept.hi - kept.lo,
                                                    lanes, rule.sigma, rule.sigma_high > 0 ? rule.sigma_high : rule.sigma);
        kept = {kept.lo + clipped.lo, kept.lo + clipped.hi};
      }
      if (kept.hi <= kept.lo) {
        out[p0 + l] = missing;
      } else if (rule.method == CombineMethod::median) {
        const int n = kept.hi - kept.lo;
        // With kept [1, 5), n is 4 and mid is 3, the upper of the two middle values.
        // even_median_mean averages it with the value at 2.
        const auto mid = static_cast<std::size_t>(kept.lo + n / 2);
        double median = sorted[mid * lanes];
        if (rule.even_median_mean && n % 2 == 0) median = (sorted[(mid - 1) * lanes] + median) / 2;
        out[p0 + l] = flat_value(median);
      } else {
        // The mean here sums in sorted order, unlike the frame-order sum of average_pixels.
        double sum = 0;
        for (int i = kept.lo; i < kept.hi; ++i) sum += sorted[static_cast<std::size_t>(i) * lanes];
        out[p0 + l] = flat_value(sum / (kept.hi - kept.lo));
      }
    }
  }
}

}  // namespace skyflat
