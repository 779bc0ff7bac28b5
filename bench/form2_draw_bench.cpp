// form2_draw_bench: how long the image window takes to draw a full-size
// (648 x 489) image: the grey picture written into the window's QImage, the
// whole window load (picture, caption, size), and the display scaling that
// precedes it. Runs on the offscreen platform unless QT_QPA_PLATFORM says
// otherwise.
//
//   build/bench/form2_draw_bench [repeats]
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "display/display_range_set.h"
#include "ui/form2.h"
#include "ui/grey_image.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  double median_ms;
  double best_ms;
};

Timing time_it(int repeats, const std::function<void()>& work) {
  std::vector<double> ms;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    work();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

// A sky frame: background with a gradient and noise, and some bright stars.
void fill_sky(skyflat::ProgramState& s) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0, 30);
  std::uniform_real_distribution<double> star(0, 1);
  s.naxis1 = 648;
  s.naxis2 = 489;
  s.frame_index = 1;
  s.file_name = "bench.fit";
  s.pixel_max = 0;
  s.pixel_min = 1000000;
  for (int y = 0; y < 489; ++y)
    for (int x = 0; x < 648; ++x) {
      double v = 1000 + x * 0.3 - y * 0.2 + noise(rng);
      if (star(rng) < 0.001) v += 20000;
      s.display_image.at(x, y) = v;
      s.pixel_max = std::max(s.pixel_max, v);
      s.pixel_min = std::min(s.pixel_min, v);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  auto state = std::make_unique<skyflat::ProgramState>();
  fill_sky(*state);
  const Timing scaling = time_it(repeats, [&] {
    const skyflat::DisplayBand band = skyflat::display_range_set(
        skyflat::displayed_image(*state), state->pixel_min, state->pixel_max, {});
    state->display_low = band.low;
    state->display_range = band.range;
  });
  long sink = 0;
  const Timing draw = time_it(repeats, [&] { sink += skyflat::grey_image(*state).constBits()[0] + 1; });
  const Timing load = time_it(repeats, [&] {
    skyflat::Form2 form(*state);
    sink += form.picture().width();
  });

  std::printf("648 x 489 image, %d repeats (median / best, ms)\n", repeats);
  std::printf("  display_range_set            %8.3f / %8.3f\n", scaling.median_ms, scaling.best_ms);
  std::printf("  draw into the window QImage  %8.3f / %8.3f\n", draw.median_ms, draw.best_ms);
  std::printf("  whole Form2 load             %8.3f / %8.3f\n", load.median_ms, load.best_ms);
  std::printf("  band %g + %g\n", state->display_low, state->display_range);
  return sink == 0 ? 1 : 0;
}
