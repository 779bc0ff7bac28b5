// The band plan's invariants over a table of frame sets and budgets, and
// the per-pixel combination against its plain form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "combine/any_frame_combine.h"
#include "combine/band_plan.h"

namespace skyflat {
namespace {

// One band_plan input (image size, frames, thread limit, memory budget, bytes already held) and
// whether the plan should split rows into more than one tile.
struct PlanCase {
  long width, height;
  int frames, threads;
  std::uint64_t memory, held;
  bool tiles_expected;
};

// Each plan must fit the budget, use between one thread and the limit, and cover every pixel
// exactly once.
TEST(BandPlan, CoversTheImageOnceAndStaysInTheBudget) {
  const PlanCase cases[] = {
      {23, 17, 4, 2, 1ull << 30, 0, false},
      {6248, 4176, 16, 2, 1ull << 30, 0, false},
      {6248, 4176, 50, 2, 64ull << 20, 1ull << 20, false},
      {6248, 4176, 10000, 2, 1ull << 30, 160ull << 20, true},
      {65535, 65535, 250, 2, 8ull << 20, 0, true},
      {37, 5, 40, 2, 20 << 10, 0, true},
      {37, 5, 40, 2, 12 << 10, 0, true},  // room for one thread only
      {1, 1, 1, 1, 1 << 10, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height << ", " << c.frames << " frames, "
                                      << c.memory << " bytes");
    auto plan = band_plan({c.width, c.height, c.frames, c.threads, c.memory, c.held});
    ASSERT_TRUE(plan.ok()) << plan.text();
    const BandPlan& p = plan.value();
    // The held bytes share the budget with every thread's part.
    EXPECT_LE(p.threads * p.thread_bytes + c.held, c.memory);
    EXPECT_GE(p.threads, 1);
    EXPECT_LE(p.threads, c.threads);
    EXPECT_EQ(p.tiles > 1, c.tiles_expected);
    // Bands and tiles tile the image without gap or overlap.
    EXPECT_GE(p.bands * p.rows, c.height);
    // With the bound above, this puts the last band's start inside the image: height 17 in bands
    // of 5 rows needs 4 bands, as 15 < 17 <= 20.
    EXPECT_LT((p.bands - 1) * p.rows, c.height);
    EXPECT_GE(p.tiles * p.columns, c.width);
    EXPECT_LT((p.tiles - 1) * p.columns, c.width);
    if (p.items() > 100000) continue;
    // One counter per pixel, so a gap leaves 0 and an overlap leaves 2.
    std::vector<int> covered(static_cast<std::size_t>(c.width * c.height));
    for (long i = 0; i < p.items(); ++i) {
      const Region r = p.region(i);
      ASSERT_GE(r.columns, 1);
      ASSERT_GE(r.rows, 1);
      // Each region's pixels of all frames must fit in one thread's part of the budget.
      ASSERT_LE(region_bytes(r.columns * r.rows, c.frames), p.thread_bytes);
      for (long y = r.y0; y < r.y0 + r.rows; ++y)
        for (long x = r.x0; x < r.x0 + r.columns; ++x) ++covered[static_cast<std::size_t>(y * c.width + x)];
    }
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
  }
}

TEST(BandPlan, RefusesABudgetBelowOnePixelOfEveryFrameAndSaysWhatIsNeeded) {
  // The least budget the plan takes is one pixel of all 10000 frames plus the 4096 held bytes; one
  // byte less is refused.
  const std::uint64_t one_pixel = region_bytes(1, 10000);
  EXPECT_TRUE(band_plan({6248, 4176, 10000, 2, one_pixel + 4096, 4096}).ok());
  auto refused = band_plan({6248, 4176, 10000, 2, one_pixel + 4095, 4096});
  ASSERT_FALSE(refused.ok());
  // The refusal names the frame count and the least budget in memory_text's form.
  EXPECT_NE(refused.text().find("too small for 10000 frames"), std::string::npos) << refused.text();
  EXPECT_NE(refused.text().find("needs at least " + memory_text(one_pixel + 4096)), std::string::npos)
      << refused.text();
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// The plain form: each pixel's valid values scaled, sorted (clipped), picked.
std::vector<float> plain_combine(const CombineRule& rule, const std::vector<double>& values, std::size_t pixels,
                                 const std::vector<double>& factors) {
  std::vector<float> out(pixels);
  for (std::size_t p = 0; p < pixels; ++p) {
    std::vector<double> v;
    double sum = 0;
    for (std::size_t k = 0; k < factors.size(); ++k) {
      // values holds frame after frame: frame k's pixel p is at k * pixels + p.
      const double x = values[k * pixels + p];
      // NaN and both infinities are skipped, so they neither count nor add to the sum.
      if (!std::isfinite(x)) continue;
      v.push_back(x * factors[k]);
      sum += x * factors[k];
    }
    std::sort(v.begin(), v.end());
    KeptRange kept{0, static_cast<int>(v.size())};
    if (rule.sigma > 0) kept = sigma_clip_sorted(v.data(), kept.hi, 1, rule.sigma);
    double r = nan;
    if (kept.hi > kept.lo && rule.method == CombineMethod::median) {
      // An even count takes the upper middle: four kept values from lo = 0 give index 2.
      r = v[static_cast<std::size_t>(kept.lo + (kept.hi - kept.lo) / 2)];
    } else if (kept.hi > kept.lo) {
      if (rule.sigma > 0) {
        // Clipping may have dropped values, so the sum is taken again over the kept range only.
        sum = 0;
        for (int i = kept.lo; i < kept.hi; ++i) sum += v[static_cast<std::size_t>(i)];
      }
      r = sum / (kept.hi - kept.lo);
    }
    // The flat is the level plus 1, floored at 1: -3 gives 1 and 2.5 gives 3.5. A pixel with no
    // kept value stays NaN.
    out[p] = std::isnan(r) ? static_cast<float>(nan) : static_cast<float>(std::max(r + 1, 1.0));
  }
  return out;
}

// combine_pixels must give the plain form's floats for each rule, frame count and pixel count.
TEST(AnyFrameCombine, EqualsThePlainFormBitForBit) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(-50, 400);
  std::uniform_real_distribution<double> unit(0, 1);
  const CombineRule rules[] = {{CombineMethod::median, 0}, {CombineMethod::average, 0},
                               {CombineMethod::median, 1.5}, {CombineMethod::average, 2.5}};
  for (int frames : {1, 2, 3, 16, 17, 33}) {
    for (std::size_t pixels : {1u, 15u, 16u, 37u}) {
      std::vector<double> values(static_cast<std::size_t>(frames) * pixels);
      for (auto& v : values) {
        const double u = unit(random);
        // About 10% NaN, 3% +inf and 2% -inf; the rest are multiples of 0.25 from -12.5 to 100, so
        // ties are common.
        v = u < 0.1 ? nan : u < 0.13 ? inf : u < 0.15 ? -inf : std::round(value(random)) / 4;
      }
      for (int k = 0; k < frames; ++k) values[static_cast<std::size_t>(k) * pixels] = nan;  // never valid
      std::vector<double> factors(static_cast<std::size_t>(frames));
      // Each frame's factor lies in [0.5, 1.5).
      for (auto& f : factors) f = 0.5 + unit(random);
      for (const auto& rule : rules) {
        SCOPED_TRACE(::testing::Message() << frames << " frames, " << pixels << " pixels, rule "
                                          << static_cast<int>(rule.method) << " sigma " << rule.sigma);
        CombineScratch scratch(frames, pixels);
        std::vector<float> got(pixels);
        combine_pixels(rule, values.data(), pixels, frames, factors.data(), got.data(), scratch);
        const std::vector<float> want = plain_combine(rule, values, pixels, factors);
        // Pixel 0 holds no finite value in any frame.
        EXPECT_TRUE(std::isnan(got[0]));
        for (std::size_t p = 0; p < pixels; ++p) {
          // NaN never equals itself under EXPECT_EQ, so NaN pixels are checked with isnan.
          if (std::isnan(want[p])) {
            EXPECT_TRUE(std::isnan(got[p])) << "pixel " << p;
          } else {
            EXPECT_EQ(got[p], want[p]) << "pixel " << p;
          }
        }
      }
    }
  }
}

TEST(AnyFrameCombine, SigmaClipKeepsWhatAstropyKeeps) {
  struct ClipCase {
    std::vector<double> sorted;
    double sigma;
    KeptRange kept;
  };
  // Expected ranges are half-open, with lo included and hi excluded: {3, 4} keeps the single value
  // 12.
  const ClipCase cases[] = {
      // median 3, std 39.0: 100 goes; then median 2.5, std 1.12: all stay.
      {{1, 2, 3, 4, 100}, 1.5, {0, 4}},
      // Rounds narrow to the middle value alone.
      {{-500, 10, 11, 12, 13, 14, 500}, 1.0, {3, 4}},
      {{0, 1, 1.2}, 0.1, {1, 2}},
      // Both values go in the first round; the second finds no values
      // left, and bounds of nothing reject nothing.
      {{0, 1}, 0.5, {0, 2}},
      {{5, 5, 5, 5}, 0.1, {0, 4}},
      {{}, 3, {0, 0}},
  };
  for (const auto& c : cases) {
    const KeptRange kept = sigma_clip_sorted(c.sorted.data(), static_cast<int>(c.sorted.size()), 1, c.sigma);
    EXPECT_EQ(kept.lo, c.kept.lo) << c.sorted.size() << " values, sigma " << c.sigma;
    EXPECT_EQ(kept.hi, c.kept.hi) << c.sorted.size() << " values, sigma " << c.sigma;
  }
}

}  // namespace
}  // namespace skyflat
