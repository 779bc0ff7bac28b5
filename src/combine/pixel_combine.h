// Combining the scaled frame planes into the flat, pixel by pixel, over a
// band of columns. These are the heavy loops of a combination.
#pragma once

#include <vector>

#include "state/image.h"

namespace skyflat {

struct CombineJob {
  std::vector<double*> planes;  // planes 0..N-1 of the frame stack
  int height = 0;               // rows 0..height-1
  int median_position = 0;
};

// Median: sorts the values of every pixel of columns [x0, x1) into
// ascending order across the planes, in place, and sets
// flat = sorted[median_position] + 1, raised to 1.
void combine_median_columns(const CombineJob& job, int x0, int x1, Image& flat);

// Average: flat = (sum over the planes in list order) / N + 1, raised to 1.
void combine_average_columns(const CombineJob& job, int x0, int x1, Image& flat);

// Pedestal processing of one plane: every value times `factor`.
void scale_plane(double* plane, int width, int height, double factor);

}  // namespace skyflat
