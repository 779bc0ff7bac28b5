// make_phases: where the time of one `skyflat make` goes. Runs the
// combination in this process and splits its wall time by the progress it
// reports: pass 1, reading every frame for its level (first frame to the
// pedestal step), means and factors (to the first column), pass 2, the
// bands read and combined (to the end), and writing the flat file.
//
//   make_phases [--median|--average] [--band-rows N] [--output PATH] FRAME...
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "combine/make_sky_flat.h"
#include "combine/tile_sort.h"
#include "fits/fits_file_write.h"

namespace {

using Clock = std::chrono::steady_clock;

// CPU time of the whole process (all threads), in seconds.
double cpu_now() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

struct Mark {
  Clock::time_point wall = Clock::now();
  double cpu = cpu_now();
};

struct PhaseClock {
  Mark start, pedestal, combining;
  bool start_seen = false, pedestal_seen = false, combining_seen = false;
  void operator()(const skyflat::Progress& p) {
    if (!start_seen) {
      start = Mark{};
      start_seen = true;
    }
    if (!pedestal_seen && p.step == skyflat::Step::pedestal) {
      pedestal = Mark{};
      pedestal_seen = true;
    }
    if (!combining_seen && p.step == skyflat::Step::combining) {
      combining = Mark{};
      combining_seen = true;
    }
  }
};

void line(const char* what, const Mark& a, const Mark& b) {
  std::printf("  %-14s %7.3f s wall %7.3f s cpu\n", what, std::chrono::duration<double>(b.wall - a.wall).count(),
              b.cpu - a.cpu);
}

}  // namespace

int main(int argc, char** argv) {
  skyflat::Method method = skyflat::Method::median;
  std::string output = "/dev/null";
  skyflat::MakeOptions options;
  std::vector<std::string> frames;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--median") method = skyflat::Method::median;
    else if (a == "--average") method = skyflat::Method::average;
    else if (a == "--output" && i + 1 < argc) output = argv[++i];
    else if (a == "--band-rows" && i + 1 < argc) options.band_rows = std::atoi(argv[++i]);
    else frames.push_back(a);
  }
  const Mark begin;
  PhaseClock clock;
  auto flat = skyflat::make_sky_flat(frames, method, std::ref(clock), options);
  if (!flat) {
    std::fprintf(stderr, "%s\n", flat.text().c_str());
    return 1;
  }
  const Mark combined;
  if (auto written = skyflat::fits_file_write(output, flat->last_frame.header.cards, flat->view());
      !written) {
    std::fprintf(stderr, "%s\n", written.text().c_str());
    return 1;
  }
  const Mark written;
  std::printf("%s of %zu frames, sort kernel %s\n", method == skyflat::Method::median ? "median" : "average",
              frames.size(), skyflat::tile_sort_isa());
  line("pass 1 reading", clock.start, clock.pedestal);
  line("means/factors", clock.pedestal, clock.combining);
  line("pass 2 bands", clock.combining, combined);
  line("writing", combined, written);
  line("total", begin, written);
  return 0;
}
