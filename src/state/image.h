// Images of 64-bit reals. An Image has the program's fixed capacity:
// columns x 0..648 (FITS NAXIS1) and rows y 0..489 (NAXIS2), all 0 at start.
// An ImageView is a read-only window on the part of any image in use.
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

// width x height values, row y starting at data + y * stride.
struct ImageView {
  const double* data = nullptr;
  int width = 0;
  int height = 0;
  std::size_t stride = 0;

  const double* row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
  double at(int x, int y) const {
    assert(x >= 0 && x < width && y >= 0 && y < height);
    return row(y)[x];
  }
  bool empty() const { return width <= 0 || height <= 0; }
};

// A packed image (stride = width) viewed.
inline ImageView packed_view(const std::vector<double>& values, int width, int height) {
  assert(values.size() >= static_cast<std::size_t>(width > 0 ? width : 0) *
                              static_cast<std::size_t>(height > 0 ? height : 0));
  return {values.data(), width, height, static_cast<std::size_t>(width > 0 ? width : 0)};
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

  // Columns 0..width-1 of rows 0..height-1; the size must lie within the
  // capacity.
  ImageView view(int width, int height) const {
    assert(width >= 0 && width <= column_capacity && height >= 0 && height <= row_capacity);
    return {cells_.data(), width, height, column_capacity};
  }
  // Copies a view of at most the capacity into the top left corner.
  void assign(const ImageView& source) {
    assert(source.width <= column_capacity && source.height <= row_capacity);
    for (int y = 0; y < source.height; ++y)
      for (int x = 0; x < source.width; ++x) cells_[cell_offset(x, y)] = source.row(y)[x];
  }

 private:
  std::vector<double> cells_;
};

}  // namespace skyflat
