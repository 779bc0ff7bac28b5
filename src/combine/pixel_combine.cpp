#include "combine/pixel_combine.h"

#include <cstdint>
#include <utility>

#include "combine/tile_sort.h"
#include "state/cpu_clones.h"

namespace skyflat {

namespace {

double raised_to_one(double v) { return v < 1 ? 1.0 : v; }

// Planes loaded this many tiles ahead of use, into the second-level cache
// (the first holds the tile), so that the memory system brings the next
// values in while a tile is sorted.
constexpr int prefetch_distance = 2;

// Copies lanes [0, count) of each plane at `cell`, scaled, into the tile
// and writes the scaled values back to the planes; lanes beyond count are
// filled with 0 so that they sort harmlessly.
SKYFLAT_CPU_CLONES
void tile_load(const CombineJob& job, std::size_t cell, int count, double* tile) {
  const std::size_t n = job.planes.size();
  for (std::size_t k = 0; k < n; ++k) {
    const double* source = job.planes[k] + cell;
    const double factor = job.factors[k];
    double* row = tile + k * tile_lanes;
    if (count == tile_lanes) {
      for (int l = 0; l < tile_lanes; ++l) row[l] = factor * source[l];
    } else {
      for (int l = 0; l < count; ++l) row[l] = factor * source[l];
      for (int l = count; l < tile_lanes; ++l) row[l] = 0;
    }
    const char* ahead = reinterpret_cast<const char*>(source + prefetch_distance * tile_lanes);
    __builtin_prefetch(ahead, 0, 2);
    __builtin_prefetch(ahead + 64, 0, 2);
    __builtin_prefetch(ahead + 127, 0, 2);
  }
}

SKYFLAT_CPU_CLONES
void tile_store(const CombineJob& job, std::size_t cell, int count, const double* tile) {
  const std::size_t n = job.planes.size();
  for (std::size_t k = 0; k < n; ++k) {
    double* target = job.planes[k] + cell;
    const double* row = tile + k * tile_lanes;
    for (int l = 0; l < count; ++l) target[l] = row[l];
  }
}

}  // namespace

std::vector<double> median_tile_buffer(int frame_count) {
  // Room to align the tile to 64 bytes.
  return std::vector<double>(static_cast<std::size_t>(tile_rows(frame_count)) * tile_lanes + 8);
}

double* median_tile(std::vector<double>& buffer) {
  const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
  return buffer.data() + ((64 - address % 64) % 64) / sizeof(double);
}

void combine_median_row(const CombineJob& job, int y, double* tile) {
  double* flat = job.flat->row(y);
  double* display = job.display->row(y);
  const double* median_values = tile + static_cast<std::size_t>(job.median_position) * tile_lanes;
  for (int x = 0; x < job.width; x += tile_lanes) {
    const int count = job.width - x < tile_lanes ? job.width - x : tile_lanes;
    const std::size_t cell = cell_offset(x, y);
    tile_load(job, cell, count, tile);
    tile_sort(static_cast<int>(job.planes.size()), tile);
    tile_store(job, cell, count, tile);
    for (int l = 0; l < count; ++l) {
      const double f = raised_to_one(median_values[l] + 1);
      flat[x + l] = f;
      display[x + l] = f;
    }
  }
}

SKYFLAT_CPU_CLONES
void combine_average_row(const CombineJob& job, int y) {
  // Pixels in blocks, each with its own running sums, so that the sums stay
  // in registers while the planes stream past; every sum still adds the
  // planes in list order.
  constexpr int block = 64;
  const std::size_t n = job.planes.size();
  double* flat = job.flat->row(y);
  double* display = job.display->row(y);
  for (int x0 = 0; x0 < job.width; x0 += block) {
    const int count = job.width - x0 < block ? job.width - x0 : block;
    const std::size_t cell = cell_offset(x0, y);
    double sum[block] = {};
    for (std::size_t k = 0; k < n; ++k) {
      double* values = job.planes[k] + cell;
      const double factor = job.factors[k];
      for (int l = 0; l < count; ++l) {
        const double v = factor * values[l];
        values[l] = v;
        sum[l] += v;
      }
    }
    for (int l = 0; l < count; ++l) {
      const double f = raised_to_one(sum[l] / static_cast<double>(n) + 1);
      flat[x0 + l] = f;
      display[x0 + l] = f;
    }
  }
}

void exchange_sort_pixel(const std::vector<double*>& planes, std::size_t cell) {
  const std::size_t n = planes.size();
  for (std::size_t i = 0; i + 1 < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j)
      if (planes[i][cell] > planes[j][cell]) std::swap(planes[i][cell], planes[j][cell]);
}

}  // namespace skyflat
