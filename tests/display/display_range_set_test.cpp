// The grey band chosen from an image's histogram.
#include "display/display_range_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace skyflat {
namespace {

struct ValueRun {
  double value;
  int count;
};

// 0 and 300 fix a bin width of 1, so each value lands in the bin of its
// own number.
std::vector<ValueRun> worked_example(double shift = 0) {
  return {{0, 1}, {300, 1}, {100 + shift, 500}, {99 + shift, 200}, {101 + shift, 200},
          {90 + shift, 50}, {110 + shift, 50}};
}

class DisplayRangeSet : public ::testing::Test {
 protected:
  std::vector<double> values;
  ImageView image;
  double pixel_min = 0, pixel_max = 0;
  DisplayBand band;

  // Lays `runs` out, in order, as an image of any shape that holds exactly
  // the pixels, and sets pixel_min and pixel_max as the reader does.
  void put_image(const std::vector<ValueRun>& runs) {
    values.clear();
    for (const ValueRun& r : runs) values.insert(values.end(), static_cast<std::size_t>(r.count), r.value);
    const int n = static_cast<int>(values.size());
    int width = std::min(n, column_capacity);
    while (width > 0 && n % width != 0) --width;
    image = packed_view(values, width, n / width);
    pixel_max = 0;
    pixel_min = 1000000;
    for (double v : values) {
      pixel_max = std::max(pixel_max, v);
      pixel_min = std::min(pixel_min, v);
    }
  }
  void choose() { band = display_range_set(image, pixel_min, pixel_max, band); }
};

TEST_F(DisplayRangeSet, WorkedExampleGives96And8) {
  put_image(worked_example());
  choose();
  EXPECT_EQ(band.low, 96);
  EXPECT_EQ(band.range, 8);
}

TEST_F(DisplayRangeSet, MeasuresTheImageItIsGiven) {
  // The same histogram shifted: the band follows the pixels (pixel_min 0
  // and pixel_max 300 hold for all three).
  for (auto [shift, low] : {std::pair{0.0, 96.0}, {20.0, 116.0}, {-30.0, 66.0}}) {
    put_image(worked_example(shift));
    choose();
    EXPECT_EQ(band.low, low) << shift;
    EXPECT_EQ(band.range, 8) << shift;
  }
}

TEST_F(DisplayRangeSet, OfEquallyFullBinsTheLowestIsTheMode) {
  // Two peaks of the same height: bands 46..54 around 50 and 196..204
  // around 200; the lower peak wins.
  put_image({{0, 1}, {300, 1}, {50, 500}, {49, 200}, {51, 200}, {200, 500}, {199, 200}, {201, 200}});
  choose();
  EXPECT_EQ(band.low, 46);
  EXPECT_EQ(band.range, 8);
}

TEST_F(DisplayRangeSet, ASmoothedValueEqualToTheThresholdDoesNotEndTheSearch) {
  // smoothed(100) = 50 / 5 = 10, so the threshold is exactly 1; bins 95..97
  // see only the 5 pixels of bin 97: sqrt(25) / 5 = 1, equal, not below.
  // The low search passes them and stops at 94; the high one stops at 103.
  put_image({{0, 1}, {300, 1}, {100, 50}, {97, 5}});
  choose();
  EXPECT_EQ(band.low, 94);
  EXPECT_EQ(band.range, 103 - 94);
}

TEST_F(DisplayRangeSet, ModeAtEitherEndKeepsThePreviousBand) {
  // In bins 0, 1, 299 and 300 the smoothed count is 0, so neither search
  // finds a bin; a kept range of 0 or less still becomes 1.
  const struct {
    double crowd;  // where most pixels sit
    double old_low, old_range, low, range;
  } cases[] = {{0, 17, 5, 17, 5},   {1, 17, 5, 17, 5},   {299, 17, 5, 17, 5},
               {300, 17, 5, 17, 5}, {0, 0, 0, 0, 1},     {300, -4, -2, -4, 1}};
  for (const auto& c : cases) {
    put_image({{0, 1}, {300, 1}, {c.crowd, 600}, {150, 100}, {151, 100}});
    band.low = c.old_low;
    band.range = c.old_range;
    choose();
    EXPECT_EQ(band.low, c.low) << "crowd at " << c.crowd;
    EXPECT_EQ(band.range, c.range) << "crowd at " << c.crowd;
  }
}

TEST_F(DisplayRangeSet, SpreadBelowOneDataUnitRoundsBothEndsAndGivesRangeOne) {
  // Values 0.5 .. 1.5: a bin is 1/300 of a unit wide; the peak at 1.0 is
  // bin 150, the band bins 146 and 154, i.e. about 0.987 and 1.013, both of
  // which round to 1.
  const auto at = [](int bin) { return 0.5 + bin / 300.0; };
  put_image({{0.5, 1}, {1.5, 1}, {at(150), 500}, {at(149), 200}, {at(151), 200}});
  band.low = -7;
  band.range = 40;
  choose();
  EXPECT_EQ(band.low, 1);
  EXPECT_EQ(band.range, 1);
}

TEST_F(DisplayRangeSet, AnImageOfOneValueIsBlackAtThatValueWithRangeOne) {
  const struct {
    double value, low;
  } cases[] = {{0, 0}, {41.5, 42}, {41.49, 41}, {-2.5, -2}, {250000.7, 250001}};
  for (const auto& c : cases) {
    put_image({{c.value, 12}});
    pixel_min = pixel_max = c.value;  // a bin width of 0
    band.low = 5;
    band.range = 9;
    choose();
    EXPECT_EQ(band.low, c.low) << c.value;
    EXPECT_EQ(band.range, 1) << c.value;
  }
}

}  // namespace
}  // namespace skyflat
