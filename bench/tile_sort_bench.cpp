// tile_sort_bench: how long the median's sorting kernels take for one
// combination of 250 frames of 648 x 489, that is 316,872 pixels' values
// sorted, 16 pixels to a tile, on one core: the whole sort and the selection
// of the median position, on 64-bit values and on 32-bit keys. Prints the
// best of several rounds for every kernel this processor can run.
//
//   tile_sort_bench [FRAMES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "combine/band_combine.h"
#include "combine/tile_sort.h"

int main(int argc, char** argv) {
  using Clock = std::chrono::steady_clock;
  const int n = argc > 1 ? std::atoi(argv[1]) : 250;
  if (n < 1 || n > 256) {
    std::fprintf(stderr, "usage: tile_sort_bench [FRAMES (1..256)]\n");
    return 2;
  }
  constexpr int pixels = 648 * 489;
  constexpr int rounds = 9;
  const int tiles = (pixels + skyflat::tile_lanes - 1) / skyflat::tile_lanes;

  std::mt19937 rng(1);
  std::vector<double> values(static_cast<std::size_t>(n) * skyflat::tile_lanes);
  for (double& v : values) v = std::uniform_real_distribution<double>(500, 40000)(rng);
  // A tile aligned to 64 bytes, with room for the padded rows.
  std::vector<double> buffer(static_cast<std::size_t>(skyflat::tile_rows(n)) * skyflat::tile_lanes + 8);
  double* tile = buffer.data() + ((64 - reinterpret_cast<std::uintptr_t>(buffer.data()) % 64) % 64) / 8;
  std::vector<float> key_buffer(static_cast<std::size_t>(skyflat::tile_rows(n)) * skyflat::tile_lanes + 16);
  float* keys = key_buffer.data() + ((64 - reinterpret_cast<std::uintptr_t>(key_buffer.data()) % 64) % 64) / 4;
  std::vector<float> key_values(values.begin(), values.end());
  const int position = n / 2;  // the median's position, floor((n - 1) / 2 + 0.5)

  std::printf("%d values per pixel, %d pixels, best of %d rounds\n", n, pixels, rounds);
  for (const char* isa : {"avx512", "avx2", "sse2", "generic"}) {
    double best = 1e30;
    bool ran = true;
    for (int r = 0; r < rounds && ran; ++r) {
      const auto start = Clock::now();
      for (int t = 0; t < tiles && ran; ++t) {
        std::copy(values.begin(), values.end(), tile);
        ran = skyflat::tile_sort_on(isa, n, tile);
      }
      best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (!ran) continue;
    double best_select = 1e30, best_keys = 1e30;
    for (int r = 0; r < rounds; ++r) {
      auto start = Clock::now();
      for (int t = 0; t < tiles; ++t) {
        std::copy(values.begin(), values.end(), tile);
        skyflat::tile_select_on(isa, n, position, tile);
      }
      best_select = std::min(best_select, std::chrono::duration<double>(Clock::now() - start).count());
      start = Clock::now();
      for (int t = 0; t < tiles; ++t) {
        std::copy(key_values.begin(), key_values.end(), keys);
        skyflat::key_tile_select_on(isa, n, position, keys);
      }
      best_keys = std::min(best_keys, std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::printf("  %-8s sort %.3f s, select %.3f s, select on 32-bit keys %.3f s\n", isa, best,
                best_select, best_keys);
  }
  return 0;
}
