// The per-pixel combination of frames with missing values: each pixel's
// valid values (scaled), optionally sigma-clipped, combined by median or
// average, plus 1 and never below 1. A pixel without any valid value is NaN.
#pragma once

#include <cstddef>
#include <vector>

namespace skyflat {

enum class CombineMethod { median, average };

struct CombineRule {
  CombineMethod method = CombineMethod::median;
  // Reject values farther than sigma standard deviations from the median
  // of the values left, for up to 10 rounds; 0: no clipping.
  double sigma = 0;
  // The upper bound's sigma when above 0; sigma then bounds below only.
  double sigma_high = 0;
  // Drop the reject_low lowest and reject_high highest values of each
  // pixel before clipping and combining (nothing when fewer than
  // reject_low + reject_high + 1 values are there).
  int reject_low = 0;
  int reject_high = 0;
  // The median of an even number of values: the mean of the two middle
  // ones rather than the upper one (for masked frames, whose number of
  // values varies from pixel to pixel).
  bool even_median_mean = false;
};

inline constexpr int sigma_clip_rounds = 10;

// One thread's working memory for `frames` frames and regions of up to
// `pixels` pixels.
class CombineScratch {
 public:
  CombineScratch(int frames, std::size_t pixels);
  double* tile() { return tile_; }
  std::vector<double> sums;
  std::vector<int> counts;

 private:
  std::vector<double> tile_storage_;
  double* tile_ = nullptr;
};

// Combines `pixels` pixels: frame k's value of pixel p is
// values[k * pixels + p] (NaN or infinite: missing), scaled by factors[k].
// The median is the value at position floor(n / 2) of the n valid values
// sorted (with rule.even_median_mean and n even, its mean with the value
// before it); the average is their sum in frame order divided by n. Writes
// out[p] = max(result + 1, 1), rounded to the nearest 32-bit real.
void combine_pixels(const CombineRule& rule, const double* values, std::size_t pixels, int frames,
                    const double* factors, float* out, CombineScratch& scratch);

// The survivors of sigma clipping in sorted[0..n): the range [lo, hi) of
// the values kept, as astropy's sigma_clip(cenfunc='median',
// stdfunc='std', maxiters=10, axis=...) keeps them: the bounds median -/+
// sigma x std are formed on the values left, round after round, until a
// round rejects nothing or 10 rounds are done; the last bounds then decide
// over all n values (bounds of no values left reject nothing). `stride`
// steps from one value to the next.
struct KeptRange {
  int lo = 0;
  int hi = 0;
};
KeptRange sigma_clip_sorted(const double* sorted, int n, std::size_t stride, double sigma);
// The same with bounds median - sigma_low x std and median + sigma_high x std.
KeptRange sigma_clip_sorted(const double* sorted, int n, std::size_t stride, double sigma_low, double sigma_high);

}  // namespace skyflat
