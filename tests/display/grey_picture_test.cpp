// The grey level of a value, and the grey picture of display_image.
#include "display/grey_picture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace skyflat {
namespace {

TEST(GreyLevel, MapsTheBandOnto256LevelsAndClips) {
  const struct {
    double v, low, range;
    int level;
  } cases[] = {
      {99, 96, 8, 96},  {100, 96, 8, 128}, {101, 96, 8, 160}, {104, 96, 8, 255},
      {96, 96, 8, 0},   {95.9, 96, 8, 0},  {-1e300, 96, 8, 0}, {1e300, 96, 8, 255},
      // level 255 begins at low + range * 254.5 / 256; level 1 at 0.5 / 256
      {96 + 8 * 254.5 / 256, 96, 8, 255}, {96 + 8 * 254.4 / 256, 96, 8, 254},
      {96 + 8 * 0.5 / 256, 96, 8, 1},     {96 + 8 * 0.4 / 256, 96, 8, 0},
      // low + range / 2 is 128 for any band
      {-1000 + 3, -1000, 6, 128},         {2.5, 2, 1, 128},
  };
  for (const auto& c : cases)
    EXPECT_EQ(grey_level(c.v, c.low, c.range), c.level) << c.v << " in " << c.low << " + " << c.range;
}

class GreyPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    state->naxis1 = 3;
    state->naxis2 = 2;
    state->display_low = 96;
    state->display_range = 8;
    // Row 0: 99 100 101; row 1: 104 0 96.
    const double rows[2][3] = {{99, 100, 101}, {104, 0, 96}};
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) state->display_image.at(x, y) = rows[y][x];
    state->display_image.at(3, 0) = 104;  // beyond naxis1: not drawn
    state->display_image.at(0, 2) = 104;  // beyond naxis2: not drawn
  }
  std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
};

TEST_F(GreyPicture, RowZeroFirstAndXAlongTheRow) {
  const std::vector<std::uint8_t> want = {96, 128, 160, 255, 0, 0};
  EXPECT_EQ(grey_picture(*state), want);
}

TEST_F(GreyPicture, DrawsIntoRowsOfAGivenStrideAndLeavesThePaddingAlone) {
  std::vector<std::uint8_t> buffer(2 * 5, 7);
  grey_picture_draw(*state, buffer.data(), 5);
  const std::vector<std::uint8_t> want = {96, 128, 160, 7, 7, 255, 0, 0, 7, 7};
  EXPECT_EQ(buffer, want);
}

TEST_F(GreyPicture, NeverWalksOutsideTheArrays) {
  state->naxis1 = 100000;
  state->naxis2 = 1e12;
  const auto picture = grey_picture(*state);
  ASSERT_EQ(picture.size(), image_cells);
  EXPECT_EQ(picture[0], 96);
  EXPECT_EQ(picture[column_capacity], 255);  // (0, 1)
  EXPECT_EQ(picture[image_cells - 1], 0);    // (648, 489) holds 0
}

TEST_F(GreyPicture, NoSizeNoPicture) {
  state->naxis1 = 0;
  EXPECT_TRUE(grey_picture(*state).empty());
}

}  // namespace
}  // namespace skyflat
