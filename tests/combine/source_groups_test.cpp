// The source mask's word-wise steps (candidates packed into bits, groups
// labelled by runs, growth by shifted words) against the plain forms: a
// flood fill of 8-connected groups and a disk laid around each pixel.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "combine/small_groups.h"
#include "combine/source_mask.h"

namespace skyflat {
namespace {

// The pixels in groups (8-connected) of at least min_pixels, by a flood fill.
std::vector<bool> reference_groups(const std::vector<bool>& set, long w, long h, long min_pixels) {
  std::vector<bool> seen(set.size()), kept(set.size());
  for (long start = 0; start < w * h; ++start) {
    if (!set[static_cast<std::size_t>(start)] || seen[static_cast<std::size_t>(start)]) continue;
    std::vector<long> group{start}, stack{start};
    seen[static_cast<std::size_t>(start)] = true;
    while (!stack.empty()) {
      const long p = stack.back();
      stack.pop_back();
      for (long dy = -1; dy <= 1; ++dy)
        for (long dx = -1; dx <= 1; ++dx) {
          const long x = p % w + dx, y = p / w + dy;
          const auto q = static_cast<std::size_t>(y * w + x);
          if (x < 0 || y < 0 || x >= w || y >= h || !set[q] || seen[q]) continue;
          seen[q] = true;
          stack.push_back(y * w + x);
          group.push_back(y * w + x);
        }
    }
    if (static_cast<long>(group.size()) >= min_pixels)
      for (long p : group) kept[static_cast<std::size_t>(p)] = true;
  }
  return kept;
}

TEST(SourceGroups, RandomFramesAgainstFloodFillAndDisks) {
  // Widths about a word and a byte, frames of one row or column, sparse
  // and crowded pixels, growths beyond a word.
  struct Case {
    long w, h;
    double density;
    int min_pixels, grow;
  };
  const std::vector<Case> cases = {
      {1, 9, 0.5, 2, 1},     {9, 1, 0.5, 2, 0},    {63, 7, 0.3, 3, 1},   {64, 7, 0.3, 5, 2},
      {65, 9, 0.45, 5, 1},   {130, 6, 0.6, 12, 3}, {77, 40, 0.2, 2, 70}, {200, 13, 0.05, 1, 5},
      {129, 20, 0.35, 40, 1},
  };
  std::mt19937 random(11);
  for (const Case& c : cases) {
    std::bernoulli_distribution above(c.density);
    std::vector<float> values(static_cast<std::size_t>(c.w * c.h));
    std::vector<bool> set(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      set[i] = above(random);
      values[i] = set[i] ? 4.f : (i % 7 == 0 ? NAN : 1.f);
    }
    const std::vector<bool> kept = reference_groups(set, c.w, c.h, c.min_pixels);
    const SourceMask mask = find_sources(values.data(), c.w, c.h, SkyBackground{0, 1, 0},
                                         MaskRule{2, c.min_pixels, c.grow});
    long wrong = 0;
    for (long y = 0; y < c.h; ++y)
      for (long x = 0; x < c.w; ++x) {
        bool near = false;
        for (long sy = std::max(0L, y - c.grow); sy <= std::min(c.h - 1, y + c.grow) && !near; ++sy)
          for (long sx = std::max(0L, x - c.grow); sx <= std::min(c.w - 1, x + c.grow) && !near; ++sx)
            near = kept[static_cast<std::size_t>(sy * c.w + sx)] &&
                   (x - sx) * (x - sx) + (y - sy) * (y - sy) <= static_cast<long>(c.grow) * c.grow;
        wrong += mask.masked(x, y) != near;
      }
    EXPECT_EQ(wrong, 0) << c.w << " x " << c.h << ", min " << c.min_pixels << ", grow " << c.grow;
  }
}

TEST(SourceGroups, DiagonalNeighboursAcrossWordsJoin) {
  // Pairs that touch only at a corner, across the word boundary between
  // pixels 63 and 64, either way, and a pair one pixel apart that does
  // not touch: groups of 2 are kept, of 1 dropped.
  BitRows bits(130, 6);
  auto set = [&](long x, long y) { bits.row(y)[x >> 6] |= std::uint64_t{1} << (x & 63); };
  const std::vector<std::pair<long, long>> joined = {{63, 0}, {64, 1}, {64, 3}, {63, 4}};
  const std::vector<std::pair<long, long>> apart = {{10, 2}, {12, 3}, {129, 5}};
  for (auto [x, y] : joined) set(x, y);
  for (auto [x, y] : apart) set(x, y);
  drop_small_groups(bits, 2);
  for (auto [x, y] : joined) EXPECT_TRUE(bits.at(x, y)) << x << "," << y;
  for (auto [x, y] : apart) EXPECT_FALSE(bits.at(x, y)) << x << "," << y;
}

}  // namespace
}  // namespace skyflat
