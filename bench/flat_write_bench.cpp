// flat_write_bench: how long writing the largest flat (648 x 489) takes,
// and how much of it is the encoding of the values.
//
//   flat_write_bench [--dir DIR] [--repeat N]
//
// Writes DIR/flat.fit N times (default: a new folder under the system's
// temporary directory, 50 times) and prints the fastest, median and slowest
// time of one fits_file_write call, and the time of encoding every value of
// the flat once.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fits/fits_file_write.h"
#include "fits/fits_real.h"
#include "state/program_state.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// resize pads the text with spaces to 80 characters and cuts anything longer, so each entry has
// the length of a header card.
std::string card(std::string text) {
  text.resize(80, ' ');
  return text;
}

// A fixed seed makes every run write the same values: a gradient plus noise, e.g. 2000 at (0, 0)
// and about 2177.1 at (647, 488) before noise. The cards describe a 648 x 489 image of 32-bit
// reals to match.
void fill_flat(skyflat::ProgramState& state) {
  const int w = skyflat::max_frame_width, h = skyflat::max_frame_height;
  std::mt19937_64 rng(1);
  std::normal_distribution<double> noise(0.0, 30.0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) state.sky_flat.at(x, y) = 2000.0 + 0.5 * x - 0.3 * y + noise(rng);
  state.flat_origin = {true, w, h,
                       {card("SIMPLE  =                    T"), card("BITPIX  =                  -32"),
                        card("NAXIS   =                    2"), card("NAXIS1  =                  648"),
                        card("NAXIS2  =                  489"), card("END")}};
}

// The median is element size / 2; for 50 runs that is index 25, the upper of the two middle
// values. ms is never empty, because repeat is at least 1.
void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("%-28s fastest %7.3f ms   median %7.3f ms   slowest %7.3f ms   (%zu runs)\n", what,
              ms.front(), ms[ms.size() / 2], ms.back(), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int repeat = 50;
  // Options are read in pairs, so a lone trailing word is ignored. A --repeat that atoi reads as 0
  // or less becomes 1.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string a = argv[i];
    if (a == "--dir") dir = argv[i + 1];
    else if (a == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    else {
      std::fputs("usage: flat_write_bench [--dir DIR] [--repeat N]\n", stderr);
      return 2;
    }
  }
  namespace fs = std::filesystem;
  // Only a folder made here is removed at the end; with --dir, flat.fit stays in it.
  const bool own_dir = dir.empty();
  if (own_dir) {
    // mkdtemp replaces the XXXXXX in place, which is why the string's own buffer is passed.
    std::string pattern = (fs::temp_directory_path() / "flat-write-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 1;
    dir = pattern;
  }

  auto state = std::make_unique<skyflat::ProgramState>();
  fill_flat(*state);
  state->file_name = (fs::path(dir) / "flat.fit").string();

  std::vector<double> write_ms, encode_ms;
  // The buffer only receives the encoded values for timing and is never written to a file.
  std::vector<unsigned char> bytes(4 * skyflat::image_cells);
  for (int r = 0; r < repeat; ++r) {
    auto start = Clock::now();
    // This timing covers the whole call, including opening and writing the file.
    if (auto written = skyflat::fits_file_write(state->file_name, state->flat_origin.header_cards,
                                                skyflat::flat_image(*state));
        !written) {
      std::fprintf(stderr, "%s\n", written.text().c_str());
      return 1;
    }
    write_ms.push_back(ms_since(start));

    start = Clock::now();
    // Each row is encoded at its cell offset, times 4 bytes per value, so the second timing is the
    // encoding alone, with no file work.
    for (int y = 0; y < state->flat_origin.height; ++y)
      skyflat::fits_row_encode(state->sky_flat.row(y), state->flat_origin.width,
                               bytes.data() + 4 * skyflat::cell_offset(0, y));
    encode_ms.push_back(ms_since(start));
  }
  // The size shown is that of the file from the last write.
  std::printf("flat of %d x %d written to %s (%ju bytes)\n", state->flat_origin.width,
              state->flat_origin.height, state->file_name.c_str(),
              static_cast<std::uintmax_t>(fs::file_size(state->file_name)));
  report("fits_file_write", write_ms);
  report("encoding the values only", encode_ms);
  if (own_dir) fs::remove_all(dir);
  return 0;
}
