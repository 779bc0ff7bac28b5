// Choosing the grey band of an image: which data values are spread over the
// 256 grey levels of the image window.
#pragma once

#include "state/image.h"

namespace skyflat {

// The band: `low` is drawn black, low + range white.
struct DisplayBand {
  double low = 0;
  double range = 0;
};

// Chooses the band of `image`, from a 301-bin histogram between pixel_min
// and pixel_max (which bound every pixel of the image).
//
// The fullest bin (the lowest of equals) is the sky background; the
// histogram is smoothed over five bins and searched outward from it, on
// each side, for the first bin below a tenth of the peak. Those two bins'
// data values, rounded half up, give the band. A search that finds nothing
// leaves its value as it was in `band`, and a range of 0 or less becomes 1.
//
// An image with pixel_max equal to pixel_min (all pixels one value, e.g. a
// flat before any combination) has no histogram: its band is black at that
// value, rounded half up, and a range of 1.
//
// The busy pointer is the caller's affair.
DisplayBand display_range_set(const ImageView& image, double pixel_min, double pixel_max,
                              DisplayBand band);

}  // namespace skyflat
