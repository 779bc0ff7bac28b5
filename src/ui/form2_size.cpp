#include "ui/form2_size.h"

#include <cmath>

namespace skyflat {

namespace {
// A length in twips as the window keeps it: whole pixels.
double written_back(double twips) {
  return std::floor(twips / twips_per_pixel + 0.5) * twips_per_pixel;
}
}  // namespace

PixelSize form2_window_size(int naxis1, int naxis2) {
  double width = form2_design_width_twips;
  double height = form2_design_height_twips;
  width = written_back(width * (naxis1 / 580.0) * 0.61);
  height = written_back(height * (naxis2 / 560.0) * 0.905);
  width = written_back(width * 1.07);
  height = written_back(height * 1.14);
  return {static_cast<int>(width) / twips_per_pixel, static_cast<int>(height) / twips_per_pixel};
}

}  // namespace skyflat
