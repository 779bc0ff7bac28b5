// The fast combination against the plain one: the sorting network on many
// pixels at once against the exchange sort, bit for bit, with ties, for
// every kernel this processor can run; and whole bands of the median and
// the average, from the files' data words, against the written per-pixel
// method.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "combine/band_combine.h"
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

// A tile of values of type T, 64-byte aligned as the kernels want it.
template <typename T>
struct AlignedTile {
  std::vector<T> buffer;
  T* data;
  explicit AlignedTile(int n) : buffer(static_cast<std::size_t>(tile_rows(n)) * tile_lanes + 64 / sizeof(T)) {
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    data = buffer.data() + ((64 - address % 64) % 64) / sizeof(T);
  }
  std::vector<T> values(int n) const { return {data, data + static_cast<std::ptrdiff_t>(n) * tile_lanes}; }
};
using Tile = AlignedTile<double>;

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

// Selection leaves in row p exactly what the sort puts there, for every
// position of small counts and for the first, middle and last beyond.
TEST(TileSelect, GivesTheSortedValueAtEveryPositionBitForBit) {
  std::mt19937 rng(43);
  for (int n : {1, 2, 3, 5, 8, 9, 16, 17, 31, 33, 64, 65, 129, 250}) {
    std::vector<int> positions;
    for (int p = 0; p < n; ++p)
      if (n <= 33 || p == 0 || p == n / 2 || p == (n - 1) / 2 || p == n - 1) positions.push_back(p);
    for (const char* isa : kernels) {
      for (int p : positions) {
        Tile tile(n);
        for (int i = 0; i < n * tile_lanes; ++i) tile.data[i] = tied_value(rng);
        const std::vector<double> before = tile.values(n);
        if (!tile_select_on(isa, n, p, tile.data)) break;
        for (int l = 0; l < tile_lanes; ++l) {
          std::vector<double> expected = lane(before, n, l);
          exchange_sort(expected);
          ASSERT_EQ(std::bit_cast<std::uint64_t>(tile.data[p * tile_lanes + l]),
                    std::bit_cast<std::uint64_t>(expected[static_cast<std::size_t>(p)]))
              << isa << " n=" << n << " position " << p << " lane " << l;
        }
      }
    }
  }
}

// The same on 32-bit keys, with ties, whole sorts (position -1) included.
TEST(KeyTileSelect, GivesTheSortedKeyAtEveryPosition) {
  std::mt19937 rng(44);
  for (int n : {1, 2, 3, 5, 8, 9, 16, 17, 31, 33, 64, 65, 129, 250}) {
    std::vector<int> positions{-1};
    for (int p = 0; p < n; ++p)
      if (n <= 33 || p == 0 || p == n / 2 || p == n - 1) positions.push_back(p);
    for (const char* isa : kernels) {
      for (int p : positions) {
        AlignedTile<float> tile(n);
        for (int i = 0; i < n * tile_lanes; ++i) tile.data[i] = static_cast<float>(tied_value(rng));
        const std::vector<float> before = tile.values(n);
        if (!key_tile_select_on(isa, n, p, tile.data)) break;
        for (int l = 0; l < tile_lanes; ++l) {
          std::vector<float> expected;
          for (int k = 0; k < n; ++k) expected.push_back(before[static_cast<std::size_t>(k) * tile_lanes + l]);
          std::sort(expected.begin(), expected.end());
          for (int k = 0; k < n; ++k) {
            if (p >= 0 && k != p) continue;
            ASSERT_EQ(tile.data[k * tile_lanes + l], expected[static_cast<std::size_t>(k)])
                << isa << " n=" << n << " position " << p << " lane " << l << " row " << k;
          }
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

// The data words of a band: `rows` rows of `width` random values (with
// ties) for each of n frames, frame after frame, as the files hold them.
struct BandWords {
  std::vector<unsigned char> bytes;
  std::vector<std::vector<double>> values;  // frame k, pixel r * width + x
  BandWords(int n, int rows, int width, std::mt19937& rng) : values(static_cast<std::size_t>(n)) {
    // Some words are zeros of either sign and subnormals, which the
    // decoding must read as IEEE singles.
    const float odd[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(), -1e-40f};
    for (auto& frame : values)
      for (int i = 0; i < rows * width; ++i) {
        const float v = i % 13 == 5 ? odd[(i / 13) % 4] : static_cast<float>(tied_value(rng));
        frame.push_back(v);
        std::uint32_t w;
        std::memcpy(&w, &v, 4);
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<unsigned char>(w >> s));
      }
  }
};

TEST(CombineBand, MedianAndAverageMatchThePlainMethodBitForBit) {
  std::mt19937 rng(7);
  const int width = 37;  // two whole tiles and a part of one; 4 blocks of 8 and a part of one
  const int rows = 3;
  // Factors at random; all 1, so that equal words give equal values; and
  // all but equal, so that many values differ below a single's precision
  // and only their 64-bit order tells which is the median.
  enum class Factors { random, equal, near };
  for (int n : {1, 2, 3, 4, 17, 250})
  for (Factors kind : {Factors::random, Factors::equal, Factors::near}) {
    for (bool median : {true, false}) {
      const BandWords band(n, rows, width, rng);
      std::vector<double> factors;
      for (int k = 0; k < n; ++k)
        factors.push_back(kind == Factors::random ? std::uniform_real_distribution<double>(0.3, 3)(rng)
                          : kind == Factors::equal ? 1.0
                                                   : 1 + std::ldexp(k % 7, -40));
      std::vector<double> flat(static_cast<std::size_t>(rows) * width + 1, -7.0);

      BandJob job;
      job.words = band.bytes.data();
      job.frames = n;
      job.rows = rows;
      job.width = width;
      job.factors = factors.data();
      job.median_position = static_cast<int>(std::floor((n - 1) / 2.0 + 0.5));
      job.flat = flat.data();
      if (median) {
        MedianTile tile(n);
        combine_median_band(job, tile);
      } else {
        std::vector<double> sums(static_cast<std::size_t>(rows) * width, 0.0);
        const std::size_t frame_bytes = static_cast<std::size_t>(rows) * width * 4;
        for (int k = 0; k < n; ++k)
          average_add(band.bytes.data() + frame_bytes * static_cast<std::size_t>(k), sums.size(), factors[k],
                      sums.data());
        average_finish(sums.data(), sums.size(), n, flat.data());
      }

      for (int p = 0; p < rows * width; ++p) {
        std::vector<double> scaled;
        for (int k = 0; k < n; ++k) scaled.push_back(factors[k] * band.values[k][p]);
        double f;
        if (median) {
          exchange_sort(scaled);
          f = scaled[static_cast<std::size_t>(job.median_position)] + 1;
        } else {
          double s = 0;
          for (double v : scaled) s = s + v;
          f = s / n + 1;
        }
        if (f < 1) f = 1;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(flat[p]), std::bit_cast<std::uint64_t>(f))
            << "n=" << n << " factors " << static_cast<int>(kind) << " pixel " << p
            << (median ? " median" : " average");
      }
      EXPECT_EQ(flat.back(), -7.0) << "beyond the band";
    }
  }
}

}  // namespace
}  // namespace skyflat
