// A two-dimensional image of the program's fixed capacity: columns x 0..648
// (FITS NAXIS1) and rows y 0..489 (NAXIS2) of 64-bit reals, all 0 at start.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace skyflat {

inline constexpr int column_capacity = 649;
inline constexpr int row_capacity = 490;
inline constexpr std::size_t image_cells =
    static_cast<std::size_t>(column_capacity) * row_capacity;

// Offset of cell (x, y) in a row-major array of the fixed capacity.
constexpr std::size_t cell_offset(int x, int y) {
  return static_cast<std::size_t>(y) * column_capacity + static_cast<std::size_t>(x);
}

constexpr bool inside_capacity(int x, int y) {
  return x >= 0 && x < column_capacity && y >= 0 && y < row_capacity;
}

class Image {
 public:
  Image() : cells_(image_cells, 0.0) {}

  double& at(int x, int y) {
    assert(inside_capacity(x, y));
    return cells_[cell_offset(x, y)];
  }
  double at(int x, int y) const {
    assert(inside_capacity(x, y));
    return cells_[cell_offset(x, y)];
  }
  double* row(int y) { return cells_.data() + cell_offset(0, y); }
  const double* row(int y) const { return cells_.data() + cell_offset(0, y); }
  double* data() { return cells_.data(); }
  const double* data() const { return cells_.data(); }

 private:
  std::vector<double> cells_;
};

}  // namespace skyflat
