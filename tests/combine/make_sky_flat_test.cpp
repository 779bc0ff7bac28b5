// The combination: pedestal processing, median and average, the +1 and the
// floor of 1, bit for bit against the method as written for every band
// height and thread count, the progress it reports, and the refusals
// (frames that cannot be read or combined, or that change during a run).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

#include "combine/make_sky_flat.h"
#include "combine/progress_text.h"
#include "support/fits_builder.h"

namespace skyflat {
namespace {

using Pixels = std::function<double(int, int)>;

// The combination exactly as written: means as the reader forms them, the
// scaling factor formed first, the exchange sort, the list-order sum.
std::vector<double> reference_flat(const std::vector<std::vector<double>>& frames, int w, int h,
                                   Method method) {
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
    if (method == Method::median) {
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

// Progress as the run reports it, with a hook for each step.
struct ProgressLog {
  std::vector<Progress> steps;
  std::function<void(const Progress&)> on_step;
  ProgressSink sink() {
    return [this](const Progress& p) {
      steps.push_back(p);
      if (on_step) on_step(p);
    };
  }
};

void no_progress(const Progress&) {}

class MakeSkyFlat : public ::testing::Test {
 protected:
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

  // Frames with ties: every third frame is a copy of the frame before it,
  // exact or at twice or half its level (their scaled values tie); some
  // pixels are negative, so that flat values are raised to 1.
  std::vector<std::string> tie_frames(int n, unsigned seed) {
    frames.clear();
    std::mt19937 rng(seed);
    std::vector<std::string> paths;
    for (int k = 0; k < n; ++k) {
      if (k % 3 == 2) {
        const std::vector<double> base = frames[static_cast<std::size_t>(k - 1)];
        const double times = k % 2 == 0 ? 2.0 : (k % 9 == 5 ? 0.5 : 1.0);
        paths.push_back(add_frame([&, times](int x, int y) { return times * base[y * w + x]; }));
        continue;
      }
      const double level = std::uniform_real_distribution<double>(50, 3000)(rng);
      std::vector<double> noise(static_cast<std::size_t>(w) * h);
      for (double& v : noise) v = std::normal_distribution<double>(0, 0.3 * level)(rng);
      for (std::size_t i = 0; i < noise.size(); i += 7) noise[i] = 0;
      for (std::size_t i = 3; i < noise.size(); i += 11) noise[i] = -1.25 * level;
      paths.push_back(add_frame([&, level](int x, int y) { return level + noise[y * w + x]; }));
    }
    return paths;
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

TEST_F(MakeSkyFlat, MatchesTheWrittenAlgorithmForEveryBandHeightAndThreadCount) {
  w = 21;  // one whole tile of 16 pixels and a part of one
  h = 7;
  struct Layout {
    int band_rows, threads, open_files;
  };
  const Layout layouts[] = {{1, 1, 0}, {1, 2, 0}, {2, 2, 0}, {3, 1, 0}, {7, 2, 0}, {0, 0, 0},
                            {2, 2, 1}};  // the last opens every file for each band
  for (int n : {1, 2, 3, 4, 9, 250}) {
    const auto paths = tie_frames(n, 100 + n);
    for (Method method : {Method::median, Method::average}) {
      const auto expected = reference_flat(frames, w, h, method);
      for (const Layout& l : layouts) {
        auto flat = make_sky_flat(paths, method, no_progress,
                                  MakeOptions{l.band_rows, l.threads, l.open_files});
        ASSERT_TRUE(flat.ok()) << flat.text();
        ASSERT_EQ(flat->values, expected)
            << (method == Method::median ? "median" : "average") << " of " << n << ", band rows "
            << l.band_rows << ", threads " << l.threads << ", open files " << l.open_files;
      }
    }
  }
}

TEST_F(MakeSkyFlat, LevelsOf100And300AreScaledTo200) {
  w = 4;
  h = 1;
  // Means exactly 100 and 300; the pixel offsets sum to 0.
  const auto a = add_frame([](int x, int) { return 100 + (x - 1.5); });
  const auto b = add_frame([](int x, int) { return 300 - 3 * (x - 1.5); });
  auto flat = make_sky_flat({a, b}, Method::median, no_progress);
  ASSERT_TRUE(flat.ok()) << flat.text();
  EXPECT_EQ(flat->mean_level, 200);
  EXPECT_EQ(flat->frame_means, (std::vector<double>{100, 300}));
  for (int x = 0; x < 4; ++x) {
    const double scaled_a = 2.0 * (100 + (x - 1.5));
    const double scaled_b = (200.0 / 300.0) * (300 - 3 * (x - 1.5));
    EXPECT_EQ(flat->values[x], std::max(scaled_a, scaled_b) + 1);  // position 1: the larger
  }
}

TEST_F(MakeSkyFlat, OneFrameGivesPixelPlusOneRaisedToOne) {
  w = 4;
  h = 1;
  // Mean 1, so the factor is exactly 1.
  const double values[] = {-2.5, 0.5, 0, 5};
  const auto path = add_frame([&](int x, int) { return values[x]; });
  for (Method method : {Method::median, Method::average}) {
    auto flat = make_sky_flat({path}, method, no_progress);
    ASSERT_TRUE(flat.ok()) << flat.text();
    EXPECT_EQ(flat->values, (std::vector<double>{1, 1.5, 1, 6}));
    EXPECT_EQ(flat->last_frame.header.cards.size(), 6u);
    EXPECT_EQ(flat->last_frame.pixel_min, -2.5);
  }
}

TEST_F(MakeSkyFlat, ReportsEveryStepInOrder) {
  w = 100;
  h = 2;
  const auto paths = tie_frames(3, 1);
  ProgressLog log;
  ASSERT_TRUE(make_sky_flat(paths, Method::average, log.sink()).ok());
  std::vector<std::string> texts, expected = paths;
  for (const auto& p : log.steps) texts.push_back(progress_text(p, paths));
  for (int k = 0; k < 3; ++k) expected.push_back("pedestal processing");
  for (int k = 0; k < 3; ++k) expected.push_back(pedestal_file_text(k));
  for (int x = 0; x < 100; ++x) expected.push_back(" " + std::to_string(x) + " %");
  EXPECT_EQ(texts, expected);
}

TEST_F(MakeSkyFlat, RefusesFramesThatCannotBeCombined) {
  w = 3;
  h = 2;
  const auto good = tie_frames(2, 3);

  const std::string bad_bitpix = dir.file("bitpix.fit");
  auto bytes = test::frame(3, 2, [](int, int) { return 5.0; });
  bytes.cards[1] = test::value_card("BITPIX", "16");
  test::write_file(bad_bitpix, bytes.bytes());
  const std::string other_size = dir.file("wide.fit");
  test::write_file(other_size, test::frame(4, 2, [](int, int) { return 5.0; }).bytes());
  const std::string dark = dir.file("dark.fit");
  test::write_file(dark, test::frame(3, 2, [](int x, int) { return x - 1.0; }).bytes());  // mean 0
  const std::string negative = dir.file("negative.fit");
  test::write_file(negative, test::frame(3, 2, [](int, int) { return -999.0; }).bytes());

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
      {{negative}, negative + ": mean level -999 is not above 0, so the frame cannot be scaled to "
                              "the common level"},
      {std::vector<std::string>(251, good[0]), "251 frames given; at most 250 can be combined."},
  };
  for (const auto& c : cases) {
    auto flat = make_sky_flat(c.entries, Method::median, no_progress);
    ASSERT_FALSE(flat.ok());
    EXPECT_EQ(flat.text(), c.message);
  }
}

// A frame changed between the two passes, while the run works out the
// common level: the run names it and makes no flat, whether it keeps the
// files open or opens them for every band.
TEST_F(MakeSkyFlat, RefusesAFrameThatChangesDuringTheRun) {
  w = 20;
  h = 9;
  using Change = std::function<void(const std::string&)>;
  const auto append = [](const std::string& path, std::size_t bytes) {
    FILE* f = std::fopen(path.c_str(), "ab");
    const std::vector<char> zeros(bytes, 0);
    std::fwrite(zeros.data(), 1, zeros.size(), f);
    std::fclose(f);
  };
  struct Case {
    const char* name;
    Change change;
  } cases[] = {
      {"truncated", [](const std::string& p) { ASSERT_EQ(::truncate(p.c_str(), 2880 + 100), 0); }},
      {"grown", [&](const std::string& p) { append(p, 2880); }},
      {"replaced by another file",
       [&](const std::string& p) {
         const std::string other = p + ".new";
         test::write_file(other, test::frame(20, 9, [](int, int) { return 7.0; }).bytes());
         std::filesystem::rename(other, p);
       }},
      {"rewritten with other bytes",
       [&](const std::string& p) {
         test::write_file(p, test::frame(20, 9, [](int x, int) { return 5.0 + x; }).bytes());
         const timespec later[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 60, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), later, 0), 0);
       }},
  };
  for (Method method : {Method::median, Method::average})
  for (int open_files : {0, 1}) {
    for (const auto& c : cases) {
      const auto paths = tie_frames(3, 11);
      ProgressLog log;
      bool changed = false;
      log.on_step = [&](const Progress& p) {
        if (p.step == Step::pedestal && !changed) {
          c.change(paths[1]);
          changed = true;
        }
      };
      auto flat = make_sky_flat(paths, method, log.sink(), MakeOptions{2, 2, open_files});
      ASSERT_FALSE(flat.ok()) << c.name;
      EXPECT_EQ(flat.text(), paths[1] + ": the file changed while the flat was being made")
          << c.name << ", open files " << open_files << (method == Method::median ? ", median" : ", average");
    }
  }
}

}  // namespace
}  // namespace skyflat
