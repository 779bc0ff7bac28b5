#include "combine/source_mask.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace skyflat {
namespace {

// Frames drawn as text: '.' 0, '3' exactly at the threshold, '5' above it,
// 'n' missing.
std::vector<float> frame_of(const std::vector<std::string>& rows) {
  std::vector<float> v;
  for (const auto& row : rows)
    for (char c : row) v.push_back(c == 'n' ? NAN : c == '.' ? 0.f : static_cast<float>(c - '0'));
  return v;
}

std::vector<std::string> drawn(const SourceMask& m) {
  std::vector<std::string> rows;
  for (long y = 0; y < m.height(); ++y) {
    std::string row;
    for (long x = 0; x < m.width(); ++x) row += m.masked(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// A 2 x 2 group (4 pixels) with a neighbour exactly at the threshold, and a
// diagonal of 5 pixels, 8-connected only, running into the corner.
const std::vector<std::string> tiny = {
    "..........",  //
    ".553......",  //
    ".55n......",  //
    ".....5....",  //
    "......5...",  //
    ".......5..",  //
    "........5.",  //
    ".........5",
};

struct MaskCase {
  int min_pixels;
  int grow;
  std::vector<std::string> expected;
};

TEST(SourceMask, TinyFrameAgainstHandWorkedMasks) {
  const std::vector<MaskCase> cases = {
      // The square has 4 pixels, one short of 5; the diagonal is kept.
      {5, 0, {"..........", "..........", "..........", ".....#....", "......#...", ".......#..", "........#.", ".........#"}},
      // Grown by a disk of radius 1 (a plus), cut at the frame's edges.
      {5, 1, {"..........", "..........", ".....#....", "....###...", ".....###..", "......###.", ".......###", "........##"}},
      // A minimum of 4 keeps the square too; grown by 2 it reaches the top
      // and left edges (disk rows of half-width 0, 1, 2, 1, 0).
      {4, 2, {"####......", "######....", "#######...", "########..", ".##.#####.", ".....#####", "......####", ".......###"}},
  };
  const auto values = frame_of(tiny);
  const SkyBackground sky{0, 1, 0};
  for (const auto& c : cases) {
    const SourceMask mask = find_sources(values.data(), 10, 8, sky, MaskRule{3, c.min_pixels, c.grow});
    EXPECT_EQ(drawn(mask), c.expected) << "min " << c.min_pixels << " grow " << c.grow;
    std::int64_t hashes = 0;
    for (const auto& row : c.expected)
      for (char ch : row) hashes += ch == '#';
    EXPECT_EQ(mask.count(), hashes);
  }
}

TEST(SourceMask, GrownGroupIsEveryPixelWithinRadius) {
  // Blocks with inside pixels and ragged edges, one at a frame edge: the
  // mask is every pixel within R of a source pixel, for R of 0 to 3.
  const std::vector<std::string> blocks = {
      "..............",  //
      ".5555.........",  //
      ".55555........",  //
      ".5555555....55",  //
      "..55555.....55",  //
      "...555......55",  //
      "............55",  //
      "..............",
  };
  const auto values = frame_of(blocks);
  const long w = 14, h = 8;
  for (int r = 0; r <= 3; ++r) {
    const SourceMask mask = find_sources(values.data(), w, h, SkyBackground{0, 1, 0}, MaskRule{3, 5, r});
    for (long y = 0; y < h; ++y)
      for (long x = 0; x < w; ++x) {
        bool near = false;
        for (long sy = 0; sy < h; ++sy)
          for (long sx = 0; sx < w; ++sx)
            near = near || (blocks[static_cast<std::size_t>(sy)][static_cast<std::size_t>(sx)] == '5' &&
                             (x - sx) * (x - sx) + (y - sy) * (y - sy) <= r * r);
        EXPECT_EQ(mask.masked(x, y), near) << "R " << r << " at " << x << "," << y;
      }
  }
}

TEST(SourceMask, ClippedBackgroundAsAstropy) {
  // 1000 goes in the first round; then 9s and 11s: median 10, std 1.
  std::vector<float> v;
  for (int i = 0; i < 10; ++i) v.insert(v.end(), {9.f, 11.f});
  v.push_back(1000.f);
  v.push_back(NAN);
  SkyBackground sky = clipped_background(v.data(), v.size());
  EXPECT_EQ(sky.valid, 21);
  EXPECT_DOUBLE_EQ(sky.background, 10.0);
  EXPECT_DOUBLE_EQ(sky.sigma, 1.0);
  // The same with values that are not whole: sorted rather than counted.
  for (auto& x : v) x += 0.5f;
  sky = clipped_background(v.data(), v.size());
  EXPECT_DOUBLE_EQ(sky.background, 10.5);
  EXPECT_DOUBLE_EQ(sky.sigma, 1.0);
  // Nothing valid: no background, and no source found over it.
  const std::vector<float> none(6, NAN);
  sky = clipped_background(none.data(), none.size());
  EXPECT_EQ(sky.valid, 0);
  EXPECT_TRUE(std::isnan(sky.background));
  EXPECT_EQ(find_sources(none.data(), 3, 2, sky, MaskRule{}).count(), 0);
}

TEST(SourceMask, CountedAndSortedClippingAgree) {
  // A sky with outliers on both sides, in whole values (counted) and the
  // same shifted by a quarter (sorted), of odd and even numbers of values.
  std::mt19937 random(5);
  std::normal_distribution<float> noise(0, 40);
  for (std::size_t n : {20001u, 20000u}) {
    std::vector<float> whole(n), shifted(n);
    for (std::size_t i = 0; i < n; ++i) {
      float v = std::round(3000 + noise(random));
      if (i % 97 == 0) v += 900;
      if (i % 211 == 0) v -= 700;
      whole[i] = v;
      shifted[i] = v + 0.25f;
    }
    const SkyBackground a = clipped_background(whole.data(), n);
    const SkyBackground b = clipped_background(shifted.data(), n);
    EXPECT_DOUBLE_EQ(a.background + 0.25, b.background) << n;
    EXPECT_NEAR(a.sigma, b.sigma, 1e-9) << n;
    EXPECT_GT(a.sigma, 35);
    EXPECT_LT(a.sigma, 45);
  }
}

TEST(SkyMap, OneBoxIsTheWholeFrameBackground) {
  // A frame smaller than 1.5 boxes has one level: the frame's clipped
  // background, and the same mask as over it.
  const auto values = frame_of(tiny);
  const SkyBackground whole = clipped_background(values.data(), values.size());
  const SkyMap map = sky_map(values.data(), 10, 8, 64);
  ASSERT_EQ(map.level.size(), 1u);
  EXPECT_EQ(map.level[0], whole.background);
  EXPECT_EQ(map.sigma, whole.sigma);
  const MaskRule rule{0.5, 2, 1, 64};
  EXPECT_EQ(drawn(find_sources(values.data(), 10, 8, map, rule)), drawn(find_sources(values.data(), 10, 8, whole, rule)));
}

TEST(SkyMap, APlaneOfLevelsIsKept) {
  // Levels 3x + 5y: box medians at the box centres, smoothed without
  // bending the plane, interpolated back to it between the outer centres
  // and held constant beyond them.
  const long w = 256, h = 192;
  std::vector<float> v(static_cast<std::size_t>(w * h));
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) v[static_cast<std::size_t>(y * w + x)] = static_cast<float>(3 * x + 5 * y);
  const SkyMap map = sky_map(v.data(), w, h, 64);
  EXPECT_EQ(map.columns, 4);
  EXPECT_EQ(map.rows, 3);
  std::vector<double> row;
  for (long y : {32L, 100L, 159L}) {
    map.row_levels(y, row);
    for (long x : {32L, 77L, 128L, 223L}) EXPECT_NEAR(row[static_cast<std::size_t>(x)], 3.0 * x + 5.0 * y, 1e-9) << x << "," << y;
    EXPECT_NEAR(row[0], 3 * 31.5 + 5.0 * y, 1e-9);
    EXPECT_NEAR(row[255], 3 * 223.5 + 5.0 * y, 1e-9);
  }
  map.row_levels(0, row);
  EXPECT_NEAR(row[128], 3 * 128 + 5 * 31.5, 1e-9);
}

TEST(SkyMap, FindsAFaintStarOnAVignettedSky) {
  // A sky falling from 1500 to 1000 across the frame, noise of 10 and two
  // faint stars (peak 150), one at each end: one level for the whole frame
  // puts its threshold above the dim star; the boxes' levels find both,
  // and nothing else.
  const long w = 256, h = 192;
  std::mt19937 random(3);
  std::normal_distribution<float> noise(0, 10);
  const std::vector<std::pair<long, long>> stars = {{40, 100}, {220, 90}};
  std::vector<float> v(static_cast<std::size_t>(w * h));
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x) {
      double value = 1500 - 2.0 * x + noise(random);
      for (auto [sx, sy] : stars) value += 150 * std::exp(-((x - sx) * (x - sx) + (y - sy) * (y - sy)) / (2 * 1.5 * 1.5));
      v[static_cast<std::size_t>(y * w + x)] = static_cast<float>(std::round(value));
    }
  const MaskRule rule{2, 5, 2, 64};
  const SourceMask local = find_sources(v.data(), w, h, sky_map(v.data(), w, h, rule.box), rule);
  const SourceMask global = find_sources(v.data(), w, h, clipped_background(v.data(), v.size()), rule);
  EXPECT_TRUE(local.masked(40, 100));
  EXPECT_TRUE(local.masked(220, 90));
  EXPECT_FALSE(global.masked(40, 100));
  // Every masked pixel lies near a star: within its detected core (above
  // 2 sigma of about 40 within a box: radius under 2) grown by 2.
  std::int64_t near = 0;
  for (long y = 0; y < h; ++y)
    for (long x = 0; x < w; ++x)
      if (local.masked(x, y))
        for (auto [sx, sy] : stars)
          if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= 5 * 5) {
            ++near;
            break;
          }
  EXPECT_EQ(near, local.count());
  EXPECT_GE(local.count(), 2 * 9);
}

TEST(SourceMask, MaskBitsAcrossWordBoundaries) {
  // 13 x 11: rows do not start on a word boundary.
  SourceMask m(13, 11);
  const std::vector<std::pair<long, long>> points = {{0, 0}, {12, 4}, {0, 5}, {12, 10}, {63 % 13, 63 / 13}};
  for (auto [x, y] : points) m.set(x, y);
  EXPECT_EQ(m.count(), static_cast<std::int64_t>(points.size()));
  for (auto [x, y] : points) EXPECT_TRUE(m.masked(x, y));
  EXPECT_FALSE(m.masked(1, 0));
  EXPECT_FALSE(m.masked(11, 10));
  EXPECT_EQ(m.bytes(), source_mask_bytes(13, 11));
}

}  // namespace
}  // namespace skyflat
