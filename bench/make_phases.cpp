// make_phases: where the time of one `skyflat make` goes. Runs the
// combination in this process and splits its wall time by the progress
// texts the combination emits: reading (first file text to "pedestal
// processing"), means and factors (to " 0 %"), combining (to the end), and
// writing the flat file.
//
//   make_phases [--median|--average] [--output PATH] FRAME...
#include <time.h>

#include <chrono>
#include <cstdio>
#include <memory>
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

class PhaseClock : public skyflat::SilentServices {
 public:
  Mark start, pedestal, combining;
  bool pedestal_seen = false, combining_seen = false;
  void progress_text(const std::string& text) override {
    if (!pedestal_seen && text == "pedestal processing") {
      pedestal = Mark{};
      pedestal_seen = true;
    }
    if (!combining_seen && text == " 0 %") {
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
  int mode = skyflat::median_mode;
  std::string output = "/dev/null";
  std::vector<std::string> frames;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--median") mode = skyflat::median_mode;
    else if (a == "--average") mode = skyflat::average_mode_on;
    else if (a == "--output" && i + 1 < argc) output = argv[++i];
    else frames.push_back(a);
  }
  const Mark begin;
  auto state = std::make_unique<skyflat::ProgramState>();
  PhaseClock services;
  services.start = Mark{};
  if (const auto failures = skyflat::make_sky_flat(*state, frames, mode, services); !failures.empty()) {
    std::fprintf(stderr, "%s\n", skyflat::failures_text(failures).c_str());
    return 1;
  }
  const Mark combined;
  state->file_name = output;
  if (auto failure = skyflat::fits_file_write(*state)) {
    std::fprintf(stderr, "%s\n", failure->text().c_str());
    return 1;
  }
  const Mark written;
  state.reset();
  const Mark freed;
  std::printf("%s of %zu frames, sort kernel %s\n", mode == skyflat::median_mode ? "median" : "average",
              frames.size(), skyflat::tile_sort_isa());
  line("state set-up", begin, services.start);
  line("reading", services.start, services.pedestal);
  line("means/factors", services.pedestal, services.combining);
  line("combining", services.combining, combined);
  line("writing", combined, written);
  line("freeing", written, freed);
  line("total", begin, freed);
  return 0;
}
