// The grey level of a value, and the grey picture of display_image.
#include "display/grey_picture.h"

#include <gtest/gtest.h>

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
  // Row 0: 99 100 101; row 1: 104 0 96; a third column of 104 beyond the
  // view's width, not drawn.
  const std::vector<double> cells = {99, 100, 101, 104, 104, 0, 96, 104};
  const ImageView image{cells.data(), 3, 2, 4};
  const DisplayBand band{96, 8};
};

TEST_F(GreyPicture, RowZeroFirstAndXAlongTheRow) {
  const std::vector<std::uint8_t> want = {96, 128, 160, 255, 0, 0};
  EXPECT_EQ(grey_picture(image, band), want);
}

TEST_F(GreyPicture, DrawsIntoRowsOfAGivenStrideAndLeavesThePaddingAlone) {
  std::vector<std::uint8_t> buffer(2 * 5, 7);
  grey_picture_draw(image, band, buffer.data(), 5);
  const std::vector<std::uint8_t> want = {96, 128, 160, 7, 7, 255, 0, 0, 7, 7};
  EXPECT_EQ(buffer, want);
}

TEST_F(GreyPicture, NoSizeNoPicture) {
  EXPECT_TRUE(grey_picture(ImageView{cells.data(), 0, 2, 4}, band).empty());
}

}  // namespace
}  // namespace skyflat
