// The image window: caption, drawn picture, picture box and window size.
#include "ui/form2.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <memory>

namespace skyflat {
namespace {

// A naxis1 x naxis2 image whose values run through and beyond the band
// 96 + 8, different in every column and row.
std::unique_ptr<ProgramState> sample_state(int naxis1, int naxis2) {
  auto s = std::make_unique<ProgramState>();
  s->file_name = "C:\\data\\a.fit";
  s->naxis1 = naxis1;
  s->naxis2 = naxis2;
  s->display_low = 96;
  s->display_range = 8;
  for (int y = 0; y < naxis2; ++y)
    for (int x = 0; x < naxis1; ++x) s->display_image.at(x, y) = 90 + (x * 7 + y * 3) % 23 * 0.75;
  return s;
}

int expected_level(double v) {
  const double level = std::floor((v - 96) / 8 * 256 + 0.5);
  return static_cast<int>(std::clamp(level, 0.0, 255.0));
}

TEST(Form2, DrawsEveryPixelOfTheImageTopLeftFirst) {
  auto state = sample_state(648, 489);
  state->display_image.at(0, 0) = 1e9;    // white, top left
  state->display_image.at(647, 488) = -5;  // black, bottom right
  Form2 form(*state);

  EXPECT_EQ(form.windowTitle(), QString("C:\\data\\a.fit"));
  const QImage& picture = form.picture();
  ASSERT_EQ(picture.size(), QSize(648, 489));
  EXPECT_EQ(qGray(picture.pixel(0, 0)), 255);
  EXPECT_EQ(qGray(picture.pixel(647, 488)), 0);
  int wrong = 0;
  for (int y = 0; y < 489; ++y)
    for (int x = 0; x < 648; ++x) {
      const QRgb p = picture.pixel(x, y);
      const int want = expected_level(state->display_image.at(x, y));
      wrong += qRed(p) != want || qGreen(p) != want || qBlue(p) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(Form2, PictureBoxShowsThePictureAtItsTopLeftAndIsClearedElsewhere) {
  auto state = sample_state(1, 1);
  state->display_image.at(0, 0) = 100;  // level 128
  Form2 form(*state);
  auto* picture1 = form.findChild<QWidget*>("Picture1");
  ASSERT_NE(picture1, nullptr);
  EXPECT_EQ(picture1->geometry(), QRect(0, 0, 913, 585));  // 13695 x 8775 twips

  const QImage shown = picture1->grab().toImage();
  ASSERT_EQ(shown.size(), QSize(913, 585));
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(128, 128, 128));
  const QColor cleared = picture1->palette().color(picture1->backgroundRole());
  EXPECT_EQ(shown.pixelColor(1, 0), cleared);
  EXPECT_EQ(shown.pixelColor(0, 1), cleared);
  EXPECT_EQ(shown.pixelColor(912, 584), cleared);
}

TEST(Form2, WindowSizeFollowsTheTwoStepFormulaFromTheDesignedSize) {
  // 13665 x 8760 twips; each step rounded to whole pixels of 15 twips:
  //   648 x 489: 9312.9 -> 621 px -> x1.07 664.5 -> 664;
  //              6922.7 -> 462 px -> x1.14 526.7 -> 527.
  //   320 x 240: 307 -> 328;  227 -> 259.   1 x 1: 1 -> 1;  1 -> 1.
  // One window after another: each starts from the designed size.
  const struct {
    int naxis1, naxis2, width, height;
  } cases[] = {{648, 489, 664, 527}, {320, 240, 328, 259}, {648, 489, 664, 527}, {1, 1, 1, 1}};
  for (const auto& c : cases) {
    auto state = sample_state(c.naxis1, c.naxis2);
    Form2 form(*state);
    EXPECT_EQ(form.size(), QSize(c.width, c.height)) << c.naxis1 << " x " << c.naxis2;
    EXPECT_EQ(form.picture().size(), QSize(c.naxis1, c.naxis2));
  }
}

TEST(Form2, SizesBeyondTheArraysDrawOnlyTheArrays) {
  auto state = sample_state(648, 489);
  state->naxis1 = 5000;
  state->naxis2 = 1e7;
  Form2 form(*state);
  EXPECT_EQ(form.picture().size(), QSize(column_capacity, row_capacity));
}

TEST(Form2, TheBusyPointerIsGoneOnceDrawn) {
  auto state = sample_state(10, 10);
  Form2 form(*state);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace skyflat
