// Combining a band of rows of every frame into those rows of the flat. The
// frames' data words are decoded and scaled here, as they are loaded: every
// value becomes factor[k] x value, the 64-bit product a separate scaling
// pass would leave. These are the heavy loops of a combination.
#pragma once

#include <cstddef>
#include <vector>

namespace skyflat {

struct BandJob {
  // The frames' data words as in the files: row r of frame k starts at
  // words + (k * rows + r) * width * 4.
  const unsigned char* words = nullptr;
  int frames = 0;
  int rows = 0;
  int width = 0;
  const double* factors = nullptr;  // mean_level / frame_mean[k], per frame
  int median_position = 0;
  double* flat = nullptr;           // rows x width values, row after row
};

// Scratch space for combine_median_band: one tile (see tile_sort.h), and
// the size of that buffer.
std::vector<double> median_tile_buffer(int frame_count);
std::size_t median_tile_buffer_size(int frame_count);
double* median_tile(std::vector<double>& buffer);

// Median: for every pixel the value at median_position of the scaled values
// sorted ascending (found by tile_select), and
// flat = sorted[median_position] + 1, raised to 1.
void combine_median_band(const BandJob& job, double* tile);

// Average: flat = (sum of the scaled values in frame order) / N + 1,
// raised to 1.
void combine_average_band(const BandJob& job);

}  // namespace skyflat
