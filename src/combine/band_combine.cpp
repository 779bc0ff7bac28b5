#include "combine/band_combine.h"

#include <cstdint>
#include <cstring>

#include "combine/tile_sort.h"
#include "fits/cpu_clones.h"
#include "fits/fits_pixels.h"

namespace skyflat {

namespace {

double raised_to_one(double v) { return v < 1 ? 1.0 : v; }

const unsigned char* frame_row(const BandJob& job, int k, int r) {
  return job.words + (static_cast<std::size_t>(k) * static_cast<std::size_t>(job.rows) +
                      static_cast<std::size_t>(r)) *
                         static_cast<std::size_t>(job.width) * 4;
}

// Lanes [0, count) of every frame at column x of band row r, decoded and
// scaled, into the tile; lanes beyond count get 0 so that they sort
// harmlessly.
SKYFLAT_CPU_CLONES
void tile_load(const BandJob& job, int r, int x, int count, double* tile) {
  for (int k = 0; k < job.frames; ++k) {
    const unsigned char* source = frame_row(job, k, r) + static_cast<std::size_t>(x) * 4;
    const double factor = job.factors[k];
    double* row = tile + static_cast<std::size_t>(k) * tile_lanes;
    if (count == tile_lanes) {
      PixelValues8 low, high;
      fits_words_decode8(source, low);
      fits_words_decode8(source + 32, high);
      low *= factor;
      high *= factor;
      std::memcpy(row, &low, sizeof low);
      std::memcpy(row + 8, &high, sizeof high);
    } else {
      for (int l = 0; l < count; ++l) row[l] = factor * fits_pixel_decode(source + 4 * l);
      for (int l = count; l < tile_lanes; ++l) row[l] = 0;
    }
  }
}

}  // namespace

std::size_t median_tile_buffer_size(int frame_count) {
  // Room to align the tile to 64 bytes.
  return static_cast<std::size_t>(tile_rows(frame_count)) * tile_lanes + 8;
}

std::vector<double> median_tile_buffer(int frame_count) {
  return std::vector<double>(median_tile_buffer_size(frame_count));
}

double* median_tile(std::vector<double>& buffer) {
  const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
  return buffer.data() + ((64 - address % 64) % 64) / sizeof(double);
}

void combine_median_band(const BandJob& job, double* tile) {
  const double* median_values = tile + static_cast<std::size_t>(job.median_position) * tile_lanes;
  for (int r = 0; r < job.rows; ++r) {
    double* flat = job.flat + static_cast<std::size_t>(r) * static_cast<std::size_t>(job.width);
    for (int x = 0; x < job.width; x += tile_lanes) {
      const int count = job.width - x < tile_lanes ? job.width - x : tile_lanes;
      tile_load(job, r, x, count, tile);
      tile_select(job.frames, job.median_position, tile);
      for (int l = 0; l < count; ++l) flat[x + l] = raised_to_one(median_values[l] + 1);
    }
  }
}

SKYFLAT_CPU_CLONES
void combine_average_band(const BandJob& job) {
  // Pixels in blocks of 64, each with its own running sums, so that the sums
  // stay in registers while the frames stream past; every sum still adds the
  // frames in list order.
  constexpr int block = 64;
  constexpr int vectors = block / 8;
  const auto n = static_cast<double>(job.frames);
  for (int r = 0; r < job.rows; ++r) {
    double* flat = job.flat + static_cast<std::size_t>(r) * static_cast<std::size_t>(job.width);
    int x0 = 0;
    for (; x0 + block <= job.width; x0 += block) {
      PixelValues8 sum[vectors] = {};
      for (int k = 0; k < job.frames; ++k) {
        const unsigned char* source = frame_row(job, k, r) + static_cast<std::size_t>(x0) * 4;
        const double factor = job.factors[k];
        for (int v = 0; v < vectors; ++v) {
          PixelValues8 values;
          fits_words_decode8(source + 32 * v, values);
          sum[v] += factor * values;
        }
      }
      for (int v = 0; v < vectors; ++v)
        for (int l = 0; l < 8; ++l) flat[x0 + 8 * v + l] = raised_to_one(sum[v][l] / n + 1);
    }
    for (int x = x0; x < job.width; ++x) {
      double sum = 0;
      for (int k = 0; k < job.frames; ++k)
        sum += job.factors[k] * fits_pixel_decode(frame_row(job, k, r) + static_cast<std::size_t>(x) * 4);
      flat[x] = raised_to_one(sum / n + 1);
    }
  }
}

}  // namespace skyflat
