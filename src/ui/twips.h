// Window layout units: twips, 1/1440 inch, 15 to a screen pixel at 96 dots
// per inch.
#pragma once

#include <QRect>
#include <QSize>

namespace skyflat {

constexpr int twips_to_pixels(int twips) { return twips / 15; }

inline QRect twips_rect(int left, int top, int width, int height) {
  return {twips_to_pixels(left), twips_to_pixels(top), twips_to_pixels(width),
          twips_to_pixels(height)};
}

inline QSize twips_size(int width, int height) {
  return {twips_to_pixels(width), twips_to_pixels(height)};
}

}  // namespace skyflat
