#include "ui/grey_image.h"

#include "display/grey_picture.h"

namespace skyflat {

QImage grey_image(const ProgramState& state) {
  const int width = walk_width(state);
  const int height = walk_height(state);
  if (width == 0 || height == 0) return {};
  QImage image(width, height, QImage::Format_Grayscale8);
  grey_picture_draw(state, image.bits(), static_cast<std::size_t>(image.bytesPerLine()));
  return image;
}

}  // namespace skyflat
