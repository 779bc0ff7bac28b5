#include "ui/image_window_place.h"

#include <algorithm>

namespace skyflat {

namespace {

// The corner moved just enough that a window of `size` lies inside `screen`
// (its top left stays visible when it is larger than the screen).
QPoint kept_inside(QPoint corner, const QSize& size, const QRect& screen) {
  const int right = screen.right() + 1 - size.width();
  const int bottom = screen.bottom() + 1 - size.height();
  return {std::max(screen.left(), std::min(corner.x(), right)),
          std::max(screen.top(), std::min(corner.y(), bottom))};
}

}  // namespace

QPoint image_window_place(const QRect& main_frame, const QSize& image, const QRect& screen) {
  const int right_x = main_frame.right() + 1 + image_window_gap;
  if (right_x + image.width() <= screen.right() + 1)
    return kept_inside({right_x, main_frame.top()}, image, screen);
  return kept_inside({main_frame.left(), main_frame.bottom() + 1 + image_window_gap}, image, screen);
}

}  // namespace skyflat
