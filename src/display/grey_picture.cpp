/*
 * Maps every pixel to an 8-bit grey level with grey_level, writing either at the caller's row
 * stride or into a packed buffer.
 */
#include "display/grey_picture.h"

#include <cmath>

namespace skyflat {

std::uint8_t grey_level(double v, double low, double range) {
  // Example: low 0, range 100: v = 50 gives floor(128.5) = 128; v = 100 gives 256, clipped to 255.
  const double level = std::floor((v - low) / range * 256.0 + 0.5);
  if (level > 255.0) return 255;
  if (!(level > 0.0)) return 0;  // also NaN
  return static_cast<std::uint8_t>(level);
}

void grey_picture_draw(const ImageView& image, const DisplayBand& band, std::uint8_t* pixels,
                       std::size_t stride) {
  for (int y = 0; y < image.height; ++y) {
    const double* source = image.row(y);
    std::uint8_t* target = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) target[x] = grey_level(source[x], band.low, band.range);
  }
}

std::vector<std::uint8_t> grey_picture(const ImageView& image, const DisplayBand& band) {
  // An empty image gives an empty buffer and allocates nothing.
  if (image.empty()) return {};
  const auto width = static_cast<std::size_t>(image.width);
  std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(image.height));
  grey_picture_draw(image, band, pixels.data(), width);
  return pixels;
}

}  // namespace skyflat
