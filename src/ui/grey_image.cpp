/*
 * Builds the image window's grey QImage from the displayed image and its display band.
 */
#include "ui/grey_image.h"

#include "display/grey_picture.h"

namespace skyflat {

QImage grey_image(const ProgramState& state) {
  const ImageView view = displayed_image(state);
  if (view.empty()) return {};
  QImage image(view.width, view.height, QImage::Format_Grayscale8);
  // Rows go in at Qt's stride, which pads each row to four bytes.
  grey_picture_draw(view, {state.display_low, state.display_range}, image.bits(),
                    static_cast<std::size_t>(image.bytesPerLine()));
  return image;
}

}  // namespace skyflat
