// The size of the image window, Qt-free: from the designed size in twips
// (15 twips to a screen pixel) scaled to the image in two steps.
#pragma once

namespace skyflat {

inline constexpr int twips_per_pixel = 15;

// The image window as designed: 13665 x 8760 twips (911 x 584 pixels).
inline constexpr double form2_design_width_twips = 13665;
inline constexpr double form2_design_height_twips = 8760;
// Its picture box at 0, 0: 13695 x 8775 twips (913 x 585 pixels).
inline constexpr int picture1_width_twips = 13695;
inline constexpr int picture1_height_twips = 8775;

struct PixelSize {
  int width = 0;
  int height = 0;
};

// The window size in pixels for an image of naxis1 x naxis2 pixels:
//   1. width x (naxis1 / 580) x 0.61, height x (naxis2 / 560) x 0.905;
//   2. width x 1.07, height x 1.14.
// Each step is written back to the window before the next reads it, and a
// window holds whole pixels, so each result is rounded to the nearest
// pixel (half up) before the next step.
PixelSize form2_window_size(int naxis1, int naxis2);

}  // namespace skyflat
