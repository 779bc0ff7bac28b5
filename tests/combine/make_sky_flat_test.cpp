// The combination: pedestal processing, median and average, the +1 and the
// floor of 1, the sorted planes, the progress texts and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>

#include "combine/make_sky_flat.h"
#include "support/fits_builder.h"

namespace skyflat {
namespace {

using Pixels = std::function<double(int, int)>;

// Services that record what the combination tells the windows.
class RecordingServices : public SilentServices {
 public:
  std::vector<std::string> texts;
  std::vector<std::string> messages;
  std::vector<int> selected;
  int yields = 0;
  void progress_text(const std::string& t) override { texts.push_back(t); }
  void message_box(const std::string& t) override { messages.push_back(t); }
  void select_entry(int k) override { selected.push_back(k); }
  void yield() override { ++yields; }
};

// The combination exactly as written: means as the reader forms them, the
// scaling factor formed first, the exchange sort, the list-order sum.
std::vector<double> reference_flat(const std::vector<std::vector<double>>& frames, int w, int h,
                                   int average_mode) {
  const int n = static_cast<int>(frames.size());
  std::vector<double> means(n);
  for (int k = 0; k < n; ++k) {
    double s = 0;
    for (double v : frames[k]) s += v;
    means[k] = s / w / h;
  }
  double level = 0;
  for (double m : means) level += m;
  level /= n;
  auto stack = frames;
  for (int k = 0; k < n; ++k)
    for (double& v : stack[k]) v = (level / means[k]) * v;
  const int mp = static_cast<int>(std::floor((n - 1) / 2.0 + 0.5));
  std::vector<double> flat(static_cast<std::size_t>(w) * h);
  for (std::size_t p = 0; p < flat.size(); ++p) {
    double f;
    if (average_mode == 0) {
      for (int i = 0; i < n - 1; ++i)
        for (int j = i + 1; j < n; ++j)
          if (stack[i][p] > stack[j][p]) std::swap(stack[i][p], stack[j][p]);
      f = stack[mp][p] + 1;
    } else {
      double s = 0;
      for (int k = 0; k < n; ++k) s += stack[k][p];
      f = s / n + 1;
    }
    flat[p] = f < 1 ? 1 : f;
  }
  return flat;
}

class MakeSkyFlat : public ::testing::Test {
 protected:
  std::unique_ptr<ProgramState> state = std::make_unique<ProgramState>();
  RecordingServices services;
  test::TempDir dir;
  std::vector<std::vector<double>> frames;  // the float values written, row-major
  int w = 0, h = 0;

  // Writes frame k of size w x h; returns its path.
  std::string add_frame(const Pixels& pixels) {
    const std::string path = dir.file("f" + std::to_string(frames.size()) + ".fit");
    std::vector<double> values;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) values.push_back(static_cast<float>(pixels(x, y)));
    test::write_file(path, test::frame(w, h, pixels).bytes());
    frames.push_back(values);
    return path;
  }

  std::vector<std::string> random_frames(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) {
      const double level = std::uniform_real_distribution<double>(50, 3000)(rng);
      std::vector<double> noise(static_cast<std::size_t>(w) * h);
      for (double& v : noise) v = std::normal_distribution<double>(0, 0.3 * level)(rng);
      // A few repeated values, so that ties occur in the sort.
      for (std::size_t i = 0; i < noise.size(); i += 7) noise[i] = 0;
      paths.push_back(add_frame([&, level](int x, int y) { return level + noise[y * w + x]; }));
    }
    return paths;
  }

  void expect_flat(const std::vector<double>& expected) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        ASSERT_EQ(state->sky_flat.at(x, y), expected[y * w + x]) << x << "," << y;
        ASSERT_EQ(state->display_image.at(x, y), expected[y * w + x]) << x << "," << y;
      }
  }
};

TEST(MedianPosition, UpperMiddleForEvenCounts) {
  for (auto [n, p] : {std::pair{1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {250, 125}})
    EXPECT_EQ(median_position(n), p) << n;
}

TEST(ProgressTexts, FileAndPercent) {
  EXPECT_EQ(pedestal_file_text(0), "pedestal processing / file 0");
  EXPECT_EQ(pedestal_file_text(12), "pedestal processing / file 12");
  EXPECT_EQ(percent_text(0, 640), " 0 %");
  EXPECT_EQ(percent_text(320, 640), " 50 %");
  EXPECT_EQ(percent_text(639, 640), " 100 %");
  EXPECT_EQ(percent_text(99, 100), " 99 %");
}

TEST_F(MakeSkyFlat, MatchesTheWrittenAlgorithmBitForBit) {
  w = 13;
  h = 7;
  for (int n : {1, 2, 3, 4, 9}) {
    for (int mode : {median_mode, average_mode_on}) {
      frames.clear();
      const auto paths = random_frames(n, 100 + n);
      ASSERT_TRUE(make_sky_flat(*state, paths, mode, services).empty()) << n;
      expect_flat(reference_flat(frames, w, h, mode));
    }
  }
}

TEST_F(MakeSkyFlat, LevelsOf100And300AreScaledTo200) {
  w = 4;
  h = 1;
  // Means exactly 100 and 300; the pixel offsets sum to 0.
  const auto a = add_frame([](int x, int) { return 100 + (x - 1.5); });
  const auto b = add_frame([](int x, int) { return 300 - 3 * (x - 1.5); });
  ASSERT_TRUE(make_sky_flat(*state, {a, b}, median_mode, services).empty());
  EXPECT_EQ(state->mean_level, 200);
  for (int x = 0; x < 4; ++x) {
    const double scaled_a = 2.0 * (100 + (x - 1.5));
    const double scaled_b = (200.0 / 300.0) * (300 - 3 * (x - 1.5));
    EXPECT_EQ(state->sky_flat.at(x, 0), std::max(scaled_a, scaled_b) + 1);  // position 1: the larger
    // Planes end sorted.
    EXPECT_EQ(state->frame_stack.value(x, 0, 0), std::min(scaled_a, scaled_b));
    EXPECT_EQ(state->frame_stack.value(x, 0, 1), std::max(scaled_a, scaled_b));
  }
}

TEST_F(MakeSkyFlat, MedianRunLeavesEveryPixelSortedAcrossThePlanes) {
  w = 9;
  h = 5;
  const auto paths = random_frames(6, 7);
  ASSERT_TRUE(make_sky_flat(*state, paths, median_mode, services).empty());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int k = 1; k < 6; ++k)
        ASSERT_LE(state->frame_stack.value(x, y, k - 1), state->frame_stack.value(x, y, k));
  EXPECT_EQ(state->frame_index, 6);
  EXPECT_EQ(state->file_name, paths.back());
  EXPECT_TRUE(state->flat_origin.made);
  EXPECT_EQ(state->flat_origin.width, 9);
  EXPECT_EQ(state->flat_origin.height, 5);
  EXPECT_EQ(state->flat_origin.header_cards.size(), 6u);
}

TEST_F(MakeSkyFlat, OneFrameGivesPixelPlusOneRaisedToOne) {
  w = 4;
  h = 1;
  // Mean 1, so the factor is exactly 1.
  const double values[] = {-2.5, 0.5, 0, 5};
  const auto path = add_frame([&](int x, int) { return values[x]; });
  for (int mode : {median_mode, average_mode_on}) {
    ASSERT_TRUE(make_sky_flat(*state, {path}, mode, services).empty());
    EXPECT_EQ(state->sky_flat.at(0, 0), 1);
    EXPECT_EQ(state->sky_flat.at(1, 0), 1.5);
    EXPECT_EQ(state->sky_flat.at(2, 0), 1);
    EXPECT_EQ(state->sky_flat.at(3, 0), 6);
  }
}

TEST_F(MakeSkyFlat, ProgressTextsComeInOrderWithTheirYields) {
  w = 100;
  h = 2;
  const auto paths = random_frames(3, 1);
  ASSERT_TRUE(make_sky_flat(*state, paths, average_mode_on, services).empty());
  std::vector<std::string> expected = paths;
  expected.push_back("pedestal processing");
  for (int k = 0; k < 3; ++k) expected.push_back(pedestal_file_text(k));
  for (int x = 0; x < 100; ++x) expected.push_back(" " + std::to_string(x) + " %");
  EXPECT_EQ(services.texts, expected);
  EXPECT_EQ(services.yields, 3 + 3 + 3 + 100);
  EXPECT_EQ(services.selected, (std::vector<int>{0, 1, 2}));
  EXPECT_TRUE(services.messages.empty());
}

TEST_F(MakeSkyFlat, RunsThatCannotCombineChangeNeitherFlatNorDisplay) {
  w = 3;
  h = 2;
  const auto good = random_frames(2, 3);
  ASSERT_TRUE(make_sky_flat(*state, good, median_mode, services).empty());
  const double flat_before = state->sky_flat.at(1, 1);

  const std::string bad_bitpix = dir.file("bitpix.fit");
  auto bytes = test::frame(3, 2, [](int, int) { return 5.0; });
  bytes.cards[1] = test::value_card("BITPIX", "16");
  test::write_file(bad_bitpix, bytes.bytes());
  const std::string other_size = dir.file("wide.fit");
  test::write_file(other_size, test::frame(4, 2, [](int, int) { return 5.0; }).bytes());
  const std::string dark = dir.file("dark.fit");
  test::write_file(dark, test::frame(3, 2, [](int x, int) { return x - 1.0; }).bytes());  // mean 0

  struct Case {
    std::vector<std::string> entries;
    std::string message;
  } cases[] = {
      {{}, "The light frame list is empty: add frames first."},
      {{good[0], bad_bitpix, dir.file("gone.fit")},
       bad_bitpix + ": BITPIX error : BITPIX = 16\n" + dir.file("gone.fit") +
           ": cannot open: No such file or directory"},
      {{good[0], other_size},
       other_size + ": frame is 4 x 2 pixels, but " + good[0] +
           " is 3 x 2: all frames of a flat must have one size"},
      {{good[0], dark},
       dark + ": mean level 0 is not above 0, so the frame cannot be scaled to the common level"},
      {std::vector<std::string>(251, good[0]), "251 frames given; at most 250 can be combined."},
  };
  for (const auto& c : cases) {
    services.messages.clear();
    EXPECT_EQ(failures_text(make_sky_flat(*state, c.entries, median_mode, services)), c.message);
    EXPECT_TRUE(services.messages.empty());  // the caller tells the failures
    EXPECT_EQ(state->sky_flat.at(1, 1), flat_before);
    EXPECT_EQ(state->display_image.at(1, 1), flat_before);
    EXPECT_FALSE(state->run_in_progress);
  }
}

TEST_F(MakeSkyFlat, RefusesToStartWhileARunIsInProgress) {
  w = 2;
  h = 2;
  const auto paths = random_frames(1, 5);
  state->run_in_progress = true;
  EXPECT_EQ(failures_text(make_sky_flat(*state, paths, median_mode, services)),
            "A combination is already running.");
  EXPECT_TRUE(services.texts.empty());
  EXPECT_FALSE(state->flat_origin.made);
}

}  // namespace
}  // namespace skyflat
