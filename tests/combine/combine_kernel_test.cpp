// The fast combination against the plain one: the sorting network on many
// pixels at once against the exchange sort, bit for bit, with ties, for
// every kernel this processor can run; and whole rows of the median and the
// average against the written per-pixel method.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "combine/pixel_combine.h"
#include "combine/tile_sort.h"

namespace skyflat {
namespace {

constexpr const char* kernels[] = {"avx512", "avx2", "sse2", "generic"};

// Values with many ties: a few distinct levels, some repeated exactly.
double tied_value(std::mt19937& rng) {
  const int level = std::uniform_int_distribution<int>(0, 9)(rng);
  return level < 3 ? 1000.0 + level : std::uniform_real_distribution<double>(-50, 5000)(rng);
}

// Lane l of a tile as a column of values, and the exchange sort on it.
std::vector<double> lane(const std::vector<double>& tile, int n, int l) {
  std::vector<double> v;
  for (int k = 0; k < n; ++k) v.push_back(tile[static_cast<std::size_t>(k) * tile_lanes + l]);
  return v;
}

void exchange_sort(std::vector<double>& v) {
  for (std::size_t i = 0; i + 1 < v.size(); ++i)
    for (std::size_t j = i + 1; j < v.size(); ++j)
      if (v[i] > v[j]) std::swap(v[i], v[j]);
}

std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b;
  for (double d : v) b.push_back(std::bit_cast<std::uint64_t>(d));
  return b;
}

// A tile, 64-byte aligned as tile_sort wants it.
struct Tile {
  std::vector<double> buffer;
  double* data;
  explicit Tile(int n) : buffer(median_tile_buffer(n)), data(median_tile(buffer)) {}
  std::vector<double> values(int n) const { return {data, data + static_cast<std::ptrdiff_t>(n) * tile_lanes}; }
};

TEST(TileSort, EqualsTheExchangeSortBitForBitWithTies) {
  std::mt19937 rng(42);
  for (int n : {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 33, 64, 65, 100, 129, 249, 250}) {
    for (const char* isa : kernels) {
      for (int round = 0; round < 3; ++round) {
        Tile tile(n);
        for (int i = 0; i < n * tile_lanes; ++i) tile.data[i] = tied_value(rng);
        const std::vector<double> before = tile.values(n);
        if (!tile_sort_on(isa, n, tile.data)) continue;
        for (int l = 0; l < tile_lanes; ++l) {
          std::vector<double> expected = lane(before, n, l);
          exchange_sort(expected);
          const std::vector<double> got = lane(tile.values(n), n, l);
          ASSERT_EQ(bits(got), bits(expected)) << isa << " n=" << n << " lane " << l;
        }
      }
    }
  }
}

// By the 0-1 principle a network that sorts every sequence of 0s and 1s
// sorts every sequence; for small n all of them fit in a few tiles.
TEST(TileSort, SortsEveryZeroOneInputForSmallCounts) {
  for (const char* isa : kernels) {
    for (int n = 1; n <= 12; ++n) {
      for (std::uint32_t first = 0; first < (1u << n); first += tile_lanes) {
        Tile tile(n);
        for (int l = 0; l < tile_lanes; ++l)
          for (int k = 0; k < n; ++k)
            tile.data[k * tile_lanes + l] = ((first + static_cast<std::uint32_t>(l)) >> k) & 1u;
        if (!tile_sort_on(isa, n, tile.data)) break;
        for (int l = 0; l < tile_lanes; ++l) {
          const auto v = lane(tile.values(n), n, l);
          ASSERT_TRUE(std::is_sorted(v.begin(), v.end())) << isa << " n=" << n << " input " << first + l;
        }
      }
    }
  }
}

// n planes of random values, long enough for rows 0..4 of the arrays'
// capacity (the rows combined here and their neighbours).
constexpr std::size_t plane_cells = 5 * column_capacity;

struct Planes {
  std::vector<std::vector<double>> storage;
  std::vector<double*> pointers;
  Planes(int n, std::mt19937& rng) {
    for (int k = 0; k < n; ++k) {
      storage.emplace_back(plane_cells);
      for (double& v : storage.back()) v = tied_value(rng);
    }
    for (auto& s : storage) pointers.push_back(s.data());
  }
};

TEST(CombineRows, MedianAndAverageMatchThePlainMethodBitForBit) {
  std::mt19937 rng(7);
  const int width = 37;  // two whole tiles and a part of one
  const int y = 3;
  for (int n : {1, 2, 3, 4, 17, 250}) {
    for (bool median : {true, false}) {
      Planes planes(n, rng);
      Planes expected_planes = planes;
      expected_planes.pointers.clear();
      for (auto& s : expected_planes.storage) expected_planes.pointers.push_back(s.data());

      CombineJob job;
      job.planes = planes.pointers;
      for (int k = 0; k < n; ++k) job.factors.push_back(std::uniform_real_distribution<double>(0.3, 3)(rng));
      job.width = width;
      job.median_position = static_cast<int>(std::floor((n - 1) / 2.0 + 0.5));
      Image flat, display;
      job.flat = &flat;
      job.display = &display;
      if (median) {
        auto buffer = median_tile_buffer(n);
        combine_median_row(job, y, median_tile(buffer));
      } else {
        combine_average_row(job, y);
      }

      for (int x = 0; x < column_capacity; ++x) {
        const std::size_t cell = cell_offset(x, y);
        if (x >= width) {  // outside the walk nothing changes
          for (int k = 0; k < n; ++k) ASSERT_EQ(planes.storage[k][cell], expected_planes.storage[k][cell]);
          ASSERT_EQ(flat.at(x, y), 0);
          continue;
        }
        for (int k = 0; k < n; ++k) expected_planes.storage[k][cell] *= job.factors[k];
        double f;
        if (median) {
          exchange_sort_pixel(expected_planes.pointers, cell);
          f = expected_planes.storage[job.median_position][cell] + 1;
        } else {
          double s = 0;
          for (int k = 0; k < n; ++k) s = s + expected_planes.storage[k][cell];
          f = s / n + 1;
        }
        if (f < 1) f = 1;
        for (int k = 0; k < n; ++k)
          ASSERT_EQ(std::bit_cast<std::uint64_t>(planes.storage[k][cell]),
                    std::bit_cast<std::uint64_t>(expected_planes.storage[k][cell]))
              << "n=" << n << " x=" << x << " plane " << k << (median ? " median" : " average");
        ASSERT_EQ(std::bit_cast<std::uint64_t>(flat.at(x, y)), std::bit_cast<std::uint64_t>(f)) << n << " " << x;
        ASSERT_EQ(display.at(x, y), flat.at(x, y));
        if (median) {
          for (int k = 1; k < n; ++k) ASSERT_LE(planes.storage[k - 1][cell], planes.storage[k][cell]);
        }
      }
      // Other rows are not touched.
      for (int k = 0; k < n; ++k) ASSERT_EQ(planes.storage[k][cell_offset(0, y + 1)], expected_planes.storage[k][cell_offset(0, y + 1)]);
    }
  }
}

}  // namespace
}  // namespace skyflat
