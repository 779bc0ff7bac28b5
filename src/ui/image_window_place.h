// Where a new image window goes: beside the main window, to its right when
// the screen has room for it there, otherwise below it, and always inside
// the screen's free area.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace skyflat {

// Gap in pixels between the main window's frame and the image window's.
inline constexpr int image_window_gap = 8;

// The image window's top left corner (frame included) for a main window
// whose frame is `main_frame`, an image window of frame size `image`, and a
// screen whose free area is `screen`.
QPoint image_window_place(const QRect& main_frame, const QSize& image, const QRect& screen);

}  // namespace skyflat
