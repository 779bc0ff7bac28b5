// Combining the frame planes into the flat, one image row at a time. The
// pedestal scaling is done here too, as each value is loaded: every plane
// value becomes factor[k] x value, exactly as a separate scaling pass would
// leave it. These are the heavy loops of a combination.
#pragma once

#include <vector>

#include "state/image.h"

namespace skyflat {

struct CombineJob {
  std::vector<double*> planes;   // planes 0..N-1 of the frame stack
  std::vector<double> factors;   // mean_level / frame_mean[k], per plane
  int width = 0;                 // columns 0..width-1
  int median_position = 0;
  Image* flat = nullptr;
  Image* display = nullptr;      // receives a copy of every flat value
};

// Scratch space for combine_median_row: one tile (see tile_sort.h).
std::vector<double> median_tile_buffer(int frame_count);
double* median_tile(std::vector<double>& buffer);

// Median of row y: scales and sorts the values of every pixel in place
// across the planes (ascending from plane 0), and sets
// flat = sorted[median_position] + 1, raised to 1.
void combine_median_row(const CombineJob& job, int y, double* tile);

// Average of row y: scales every value in place, and sets
// flat = (sum over the planes in list order) / N + 1, raised to 1.
void combine_average_row(const CombineJob& job, int y);

// The plain method, one pixel at a time, for comparison in tests: the
// exchange sort of every pixel's values across the planes.
void exchange_sort_pixel(const std::vector<double*>& planes, std::size_t cell);

}  // namespace skyflat
