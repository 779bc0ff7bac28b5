// Rejection for sky flats in the per-pixel combination: min/max rejection
// and sigma clipping with separate lower and upper bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "combine/any_frame_combine.h"

namespace skyflat {
namespace {

struct RejectCase {
  const char* what;
  CombineRule rule;
  std::vector<double> values;  // one pixel's values, NaN missing
  double expected;             // the flat: result + 1
};

TEST(Reject, MinMaxAndAsymmetricClipOnOnePixel) {
  const double nan = std::nan("");
  const std::vector<RejectCase> cases = {
      // Sorted 1 2 3 4 100: drop 1 low and 1 high, median of 2 3 4.
      {"minmax 1,1 median", {CombineMethod::median, 0, 0, 1, 1}, {4, 100, 1, 3, 2}, 3 + 1},
      {"minmax 0,2 average", {CombineMethod::average, 0, 0, 0, 2}, {4, 100, 1, 3, 2}, 2 + 1},
      // Missing values are not counted: 5 valid, drop 2 low, median of 3 4 100.
      {"minmax with missing", {CombineMethod::median, 0, 0, 2, 0}, {nan, 4, 100, 1, nan, 3, 2}, 4 + 1},
      // No more values than dropped: nothing dropped.
      {"minmax of too few", {CombineMethod::median, 0, 0, 2, 1}, {5, 7, 9}, 7 + 1},
      // 10 x 10, 0 and 20: median 10, std sqrt(200/12) = 4.08; 2 sigma
      // below (1.84) rejects 0, 5 sigma above (30.4) keeps 20.
      {"clip 2 low 5 high", {CombineMethod::average, 2, 5, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 20}, 120.0 / 11 + 1},
      {"clip 5 low 2 high", {CombineMethod::average, 5, 2, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 20}, 100.0 / 11 + 1},
      // Symmetric as before when only sigma is given.
      {"clip 2", {CombineMethod::average, 2, 0, 0, 0}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 20}, 10 + 1},
      // minmax first, then the clip of what is left: 0 and 20 dropped.
      {"minmax then clip", {CombineMethod::average, 1, 0, 1, 1}, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 0, 20}, 10 + 1},
      // Four values left (one missing): the upper middle one, or with
      // even_median_mean (masked frames) the mean of the middle two.
      {"median of 4", {CombineMethod::median, 0, 0, 0, 0}, {8, nan, 2, 4, 6}, 6 + 1},
      {"median of 4, mean of middle", {CombineMethod::median, 0, 0, 0, 0, true}, {8, nan, 2, 4, 6}, 5 + 1},
      {"median of 3, mean of middle", {CombineMethod::median, 0, 0, 0, 0, true}, {8, nan, 2, 4}, 4 + 1},
      {"minmax 1,0 leaves 4", {CombineMethod::median, 0, 0, 1, 0, true}, {1, 9, 3, 7, 5}, 6 + 1},
  };
  for (const auto& c : cases) {
    const int frames = static_cast<int>(c.values.size());
    // Two pixels: the case, and the same values reversed, in one call.
    std::vector<double> values;
    for (int k = 0; k < frames; ++k) values.insert(values.end(), {c.values[k], c.values[frames - 1 - k]});
    std::vector<double> factors(static_cast<std::size_t>(frames), 1.0);
    std::vector<float> out(2);
    CombineScratch scratch(frames, 2);
    combine_pixels(c.rule, values.data(), 2, frames, factors.data(), out.data(), scratch);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(c.expected)) << c.what;
    EXPECT_FLOAT_EQ(out[1], static_cast<float>(c.expected)) << c.what;
  }
}

}  // namespace
}  // namespace skyflat
