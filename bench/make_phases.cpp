// make_phases: where the time of one `skyflat make` goes. Runs the
// combination in this process and splits its wall time by the progress
// texts the combination emits: reading (first file text to "pedestal
// processing"), means and factors (to " 0 %"), combining (to the end), and
// writing the flat file.
//
//   make_phases [--median|--average] [--output PATH] FRAME...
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

class PhaseClock : public skyflat::SilentServices {
 public:
  Clock::time_point start = Clock::now(), pedestal, combining;
  bool pedestal_seen = false, combining_seen = false;
  void progress_text(const std::string& text) override {
    if (!pedestal_seen && text == "pedestal processing") {
      pedestal = Clock::now();
      pedestal_seen = true;
    }
    if (!combining_seen && text == " 0 %") {
      combining = Clock::now();
      combining_seen = true;
    }
  }
};

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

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
  const auto begin = Clock::now();
  auto state = std::make_unique<skyflat::ProgramState>();
  PhaseClock services;
  services.start = Clock::now();
  if (!skyflat::make_sky_flat(*state, frames, mode, services).empty()) return 1;
  const auto combined = Clock::now();
  state->file_name = output;
  if (auto failure = skyflat::fits_file_write(*state)) {
    std::fprintf(stderr, "%s\n", failure->text().c_str());
    return 1;
  }
  const auto written = Clock::now();
  state.reset();
  const auto freed = Clock::now();
  std::printf("%s of %zu frames, sort kernel %s\n", mode == skyflat::median_mode ? "median" : "average",
              frames.size(), skyflat::tile_sort_isa());
  std::printf("  state set-up   %7.3f s\n", seconds(begin, services.start));
  std::printf("  reading        %7.3f s\n", seconds(services.start, services.pedestal));
  std::printf("  means/factors  %7.3f s\n", seconds(services.pedestal, services.combining));
  std::printf("  combining      %7.3f s\n", seconds(services.combining, combined));
  std::printf("  writing        %7.3f s\n", seconds(combined, written));
  std::printf("  freeing        %7.3f s\n", seconds(written, freed));
  std::printf("  total          %7.3f s\n", seconds(begin, freed));
  return 0;
}
