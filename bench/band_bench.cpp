// band_bench: the combination of bands without the files: one flat's worth
// of bands (250 frames of 648 x 489 in bands of 4 rows, as the median reads
// them; the average's work for a word does not depend on the band) of
// random sky values, on one core. Each band is first copied into the one
// band buffer, as make's reads leave it there, then combined. Prints the
// best of several rounds: the copies alone, and copies and combination.
//
//   band_bench [FRAMES]
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "combine/band_combine.h"

namespace {

constexpr int width = 648;
constexpr int height = 489;
constexpr int rows = 4;
constexpr int rounds = 7;
constexpr int distinct_bands = 8;  // more than the caches hold

// Big-endian words of random sky values around 1000.
void fill(unsigned char* bytes, std::size_t words, std::mt19937& rng) {
  std::normal_distribution<float> sky(1000, 30);
  for (std::size_t i = 0; i < words; ++i) {
    const auto w = std::bit_cast<std::uint32_t>(sky(rng));
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<unsigned char>(w >> (24 - 8 * b));
  }
}

// Copies band after band from `bands` into `band` and combines it.
template <typename Combine>
double best_time(const unsigned char* bands, std::size_t band_bytes, unsigned char* band, Combine combine) {
  using Clock = std::chrono::steady_clock;
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    for (int y = 0; y < height; y += rows) {
      std::memcpy(band, bands + band_bytes * static_cast<std::size_t>((y / rows) % distinct_bands), band_bytes);
      combine(band, y);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 250;
  if (n < 1 || n > 250) {
    std::fprintf(stderr, "usage: band_bench [FRAMES (1..250)]\n");
    return 2;
  }
  const std::size_t band_bytes = static_cast<std::size_t>(n) * rows * width * 4;
  std::vector<unsigned char> bands(band_bytes * distinct_bands);
  std::vector<unsigned char> band(band_bytes);
  std::mt19937 rng(1);
  fill(bands.data(), bands.size() / 4, rng);

  std::vector<double> factors(static_cast<std::size_t>(n));
  for (double& f : factors) f = std::uniform_real_distribution<double>(0.8, 1.25)(rng);
  std::vector<double> flat(static_cast<std::size_t>(width) * height);
  skyflat::MedianTile tile(n);
  auto job_for = [&](const unsigned char* words, int y) {
    skyflat::BandJob job;
    job.words = words;
    job.frames = n;
    job.rows = std::min(rows, height - y);
    job.width = width;
    job.factors = factors.data();
    job.median_position = n / 2;
    job.flat = flat.data() + static_cast<std::size_t>(y) * width;
    return job;
  };
  auto median = [&](const unsigned char* words, int y) { skyflat::combine_median_band(job_for(words, y), tile); };
  std::vector<double> sums(static_cast<std::size_t>(rows) * width);
  auto average = [&](const unsigned char* words, int y) {
    const std::size_t count = static_cast<std::size_t>(std::min(rows, height - y)) * width;
    std::fill(sums.begin(), sums.end(), 0.0);
    for (int k = 0; k < n; ++k)
      skyflat::average_add(words + count * 4 * static_cast<std::size_t>(k), count, factors[static_cast<std::size_t>(k)],
                           sums.data());
    skyflat::average_finish(sums.data(), count, n, flat.data() + static_cast<std::size_t>(y) * width);
  };

  std::printf("%d frames of %d x %d in bands of %d rows, one core, best of %d rounds\n", n, width, height,
              rows, rounds);
  const auto copy_only = [](const unsigned char*, int) {};
  std::printf("  copies   %.3f s\n", best_time(bands.data(), band_bytes, band.data(), copy_only));
  std::printf("  median   %.3f s\n", best_time(bands.data(), band_bytes, band.data(), median));
  std::printf("  average  %.3f s\n", best_time(bands.data(), band_bytes, band.data(), average));
  return 0;
}
