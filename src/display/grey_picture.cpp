#include "display/grey_picture.h"

#include <cmath>

namespace skyflat {

std::uint8_t grey_level(double v, double low, double range) {
  const double level = std::floor((v - low) / range * 256.0 + 0.5);
  if (level > 255.0) return 255;
  if (!(level > 0.0)) return 0;  // also NaN
  return static_cast<std::uint8_t>(level);
}

void grey_picture_draw(const ProgramState& state, std::uint8_t* pixels, std::size_t stride) {
  const int width = walk_width(state);
  const int height = walk_height(state);
  const double low = state.display_low;
  const double range = state.display_range;
  for (int y = 0; y < height; ++y) {
    const double* source = state.display_image.row(y);
    std::uint8_t* target = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) target[x] = grey_level(source[x], low, range);
  }
}

std::vector<std::uint8_t> grey_picture(const ProgramState& state) {
  const auto width = static_cast<std::size_t>(walk_width(state));
  const auto height = static_cast<std::size_t>(walk_height(state));
  std::vector<std::uint8_t> pixels(width * height);
  if (!pixels.empty()) grey_picture_draw(state, pixels.data(), width);
  return pixels;
}

}  // namespace skyflat
