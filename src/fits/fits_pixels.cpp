#include "fits/fits_pixels.h"

namespace skyflat {

std::size_t fits_non_number_count(const unsigned char* data, std::size_t count) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* b = data + 4 * i;
    n += ((b[0] & 0x7F) == 0x7F && (b[1] & 0x80) != 0) ? 1 : 0;
  }
  return n;
}

PixelStats fits_pixels_store(const unsigned char* data, int width, int height, std::size_t stride,
                             double* plane, double* copy) {
  PixelStats stats;
  for (int y = 0; y < height; ++y) {
    double* row = plane + static_cast<std::size_t>(y) * stride;
    const unsigned char* bytes = data + static_cast<std::size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const double v = fits_pixel_decode(bytes + 4 * x);
      row[x] = v;
      stats.sum += v;
      if (stats.max < v) stats.max = v;
      if (stats.min > v) stats.min = v;
    }
    if (copy != nullptr) {
      double* copy_row = copy + static_cast<std::size_t>(y) * stride;
      for (int x = 0; x < width; ++x) copy_row[x] = row[x];
    }
  }
  return stats;
}

}  // namespace skyflat
