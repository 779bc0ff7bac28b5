#include "combine/pixel_combine.h"

#include <algorithm>

namespace skyflat {

namespace {
double raised_to_one(double v) { return v < 1 ? 1.0 : v; }
}  // namespace

void combine_median_columns(const CombineJob& job, int x0, int x1, Image& flat) {
  const std::size_t n = job.planes.size();
  std::vector<double> values(n);
  for (int x = x0; x < x1; ++x) {
    for (int y = 0; y < job.height; ++y) {
      const std::size_t cell = cell_offset(x, y);
      for (std::size_t k = 0; k < n; ++k) values[k] = job.planes[k][cell];
      // Values are never NaN, so any sort gives the exchange sort's order.
      std::sort(values.begin(), values.end());
      for (std::size_t k = 0; k < n; ++k) job.planes[k][cell] = values[k];
      flat.at(x, y) = raised_to_one(values[static_cast<std::size_t>(job.median_position)] + 1);
    }
  }
}

void combine_average_columns(const CombineJob& job, int x0, int x1, Image& flat) {
  const double n = static_cast<double>(job.planes.size());
  for (int x = x0; x < x1; ++x) {
    for (int y = 0; y < job.height; ++y) {
      const std::size_t cell = cell_offset(x, y);
      double s = 0;
      for (const double* plane : job.planes) s += plane[cell];
      flat.at(x, y) = raised_to_one(s / n + 1);
    }
  }
}

void scale_plane(double* plane, int width, int height, double factor) {
  for (int y = 0; y < height; ++y) {
    double* row = plane + cell_offset(0, y);
    for (int x = 0; x < width; ++x) row[x] = factor * row[x];
  }
}

}  // namespace skyflat
