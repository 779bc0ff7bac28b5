// The grey band chosen from an image's histogram.
#include "display/display_range_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace skyflat {
namespace {

struct Run {
  double value;
  int count;
};

// Lays `runs` out, in order, as a naxis1 x naxis2 image (any shape that
// holds exactly the pixels and fits the arrays) in image `index` (999: the
// flat), selects it, and sets pixel_min and pixel_max as the reader does.
void put_image(ProgramState& s, int index, const std::vector<Run>& runs) {
  std::vector<double> values;
  for (const Run& r : runs) values.insert(values.end(), static_cast<std::size_t>(r.count), r.value);
  const int n = static_cast<int>(values.size());
  int width = std::min(n, column_capacity);
  while (width > 0 && (n % width != 0 || n / width > row_capacity)) --width;
  ASSERT_GT(width, 0) << n << " pixels make no rectangle";

  double* cells = index == flat_frame_index ? s.sky_flat.data() : s.frame_stack.plane(index);
  s.frame_index = index;
  s.naxis1 = width;
  s.naxis2 = n / width;
  s.pixel_max = 0;
  s.pixel_min = 1000000;
  for (int i = 0; i < n; ++i) {
    const double v = values[static_cast<std::size_t>(i)];
    cells[cell_offset(i % width, i / width)] = v;
    s.pixel_max = std::max(s.pixel_max, v);
    s.pixel_min = std::min(s.pixel_min, v);
  }
}

// 0 and 300 fix a bin width of 1, so each value lands in the bin of its
// own number.
std::vector<Run> worked_example(double shift = 0) {
  return {{0, 1}, {300, 1}, {100 + shift, 500}, {99 + shift, 200}, {101 + shift, 200},
          {90 + shift, 50}, {110 + shift, 50}};
}

class DisplayRangeSet : public ::testing::Test {
 protected:
  std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
};

TEST_F(DisplayRangeSet, WorkedExampleGives96And8) {
  put_image(*state, 1, worked_example());
  display_range_set(*state);
  EXPECT_EQ(state->display_low, 96);
  EXPECT_EQ(state->display_range, 8);
}

TEST_F(DisplayRangeSet, MeasuresTheImageThatFrameIndexSelects) {
  // Three different images at once: the band follows frame_index only.
  put_image(*state, 7, worked_example(+20));
  put_image(*state, flat_frame_index, worked_example(-30));
  put_image(*state, 1, worked_example());
  const struct {
    int index;
    double low;
  } cases[] = {{1, 96}, {7, 116}, {flat_frame_index, 66}};
  for (const auto& c : cases) {
    state->frame_index = c.index;  // pixel_min 0 and pixel_max 300 hold for all three
    display_range_set(*state);
    EXPECT_EQ(state->display_low, c.low) << "frame_index " << c.index;
    EXPECT_EQ(state->display_range, 8) << "frame_index " << c.index;
  }
}

TEST_F(DisplayRangeSet, OfEquallyFullBinsTheLowestIsTheMode) {
  // Two peaks of the same height: bands 46..54 around 50 and 196..204
  // around 200; the lower peak wins.
  put_image(*state, 1,
            {{0, 1}, {300, 1}, {50, 500}, {49, 200}, {51, 200}, {200, 500}, {199, 200}, {201, 200}});
  display_range_set(*state);
  EXPECT_EQ(state->display_low, 46);
  EXPECT_EQ(state->display_range, 8);
}

TEST_F(DisplayRangeSet, ASmoothedValueEqualToTheThresholdDoesNotEndTheSearch) {
  // smoothed(100) = 50 / 5 = 10, so the threshold is exactly 1; bins 95..97
  // see only the 5 pixels of bin 97: sqrt(25) / 5 = 1, equal, not below.
  // The low search passes them and stops at 94; the high one stops at 103.
  put_image(*state, 1, {{0, 1}, {300, 1}, {100, 50}, {97, 5}});
  display_range_set(*state);
  EXPECT_EQ(state->display_low, 94);
  EXPECT_EQ(state->display_range, 103 - 94);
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
    put_image(*state, 1, {{0, 1}, {300, 1}, {c.crowd, 600}, {150, 100}, {151, 100}});
    state->display_low = c.old_low;
    state->display_range = c.old_range;
    display_range_set(*state);
    EXPECT_EQ(state->display_low, c.low) << "crowd at " << c.crowd;
    EXPECT_EQ(state->display_range, c.range) << "crowd at " << c.crowd;
  }
}

TEST_F(DisplayRangeSet, SpreadBelowOneDataUnitRoundsBothEndsAndGivesRangeOne) {
  // Values 0.5 .. 1.5: a bin is 1/300 of a unit wide; the peak at 1.0 is
  // bin 150, the band bins 146 and 154, i.e. about 0.987 and 1.013, both of
  // which round to 1.
  const auto at = [](int bin) { return 0.5 + bin / 300.0; };
  put_image(*state, 1, {{0.5, 1}, {1.5, 1}, {at(150), 500}, {at(149), 200}, {at(151), 200}});
  state->display_low = -7;
  state->display_range = 40;
  display_range_set(*state);
  EXPECT_EQ(state->display_low, 1);
  EXPECT_EQ(state->display_range, 1);
}

TEST_F(DisplayRangeSet, AnImageOfOneValueIsBlackAtThatValueWithRangeOne) {
  const struct {
    double value, low;
  } cases[] = {{0, 0}, {41.5, 42}, {41.49, 41}, {-2.5, -2}, {250000.7, 250001}};
  for (const auto& c : cases) {
    put_image(*state, flat_frame_index, {{c.value, 12}});
    state->pixel_min = state->pixel_max = c.value;  // a bin width of 0
    state->display_low = 5;
    state->display_range = 9;
    display_range_set(*state);
    EXPECT_EQ(state->display_low, c.low) << c.value;
    EXPECT_EQ(state->display_range, 1) << c.value;
  }
}

TEST_F(DisplayRangeSet, FlatBeforeAnyCombinationRightAfterAFrame) {
  // A frame sets the image size; the flat is still all 0 and its scan gives
  // pixel_min = pixel_max = 0.
  put_image(*state, 1, worked_example());
  state->frame_index = flat_frame_index;
  state->pixel_min = state->pixel_max = 0;
  display_range_set(*state);
  EXPECT_EQ(state->display_low, 0);
  EXPECT_EQ(state->display_range, 1);
}

TEST_F(DisplayRangeSet, SizesBeyondTheArraysAreClipped) {
  // The whole plane holds 99, 100 and 101 in the ratio 1 : 3 : 1 (plus 0
  // and 300 for a bin width of 1); a header size far beyond the arrays
  // must give the band of the whole plane.
  double* plane = state->frame_stack.plane(1);
  for (int y = 0; y < row_capacity; ++y)
    for (int x = 0; x < column_capacity; ++x) plane[cell_offset(x, y)] = 100 + (x % 5 == 0) - (x % 5 == 1);
  plane[cell_offset(0, 0)] = 0;
  plane[cell_offset(1, 0)] = 300;
  state->frame_index = 1;
  state->pixel_min = 0;
  state->pixel_max = 300;
  state->naxis1 = column_capacity;
  state->naxis2 = row_capacity;
  display_range_set(*state);
  const double low = state->display_low, range = state->display_range;
  EXPECT_EQ(low, 96);
  EXPECT_EQ(range, 8);

  state->naxis1 = 1e9;
  state->naxis2 = 1e9;
  display_range_set(*state);
  EXPECT_EQ(state->display_low, low);
  EXPECT_EQ(state->display_range, range);
}

}  // namespace
}  // namespace skyflat
