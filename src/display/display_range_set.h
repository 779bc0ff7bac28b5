// Choosing the grey band of an image: which data values are spread over the
// 256 grey levels of the image window.
#pragma once

#include <array>
#include <cstdint>

#include "state/image.h"

namespace skyflat {

// The band: `low` is drawn black, low + range white.
struct DisplayBand {
  double low = 0;
  double range = 0;
};

// The histogram the band is chosen from: 301 bins between the smallest and
// the largest value, each value in the bin of the nearest bin centre.
inline constexpr int band_bins = 301;
using BandHistogram = std::array<std::int64_t, band_bins>;

// The bin of v between pixel_min and pixel_max (clamped to the bins, so
// that a value outside them cannot index outside the histogram).
int band_bin(double v, double pixel_min, double pixel_max);

// The band for a histogram counted by band_bin (for images counted a part
// at a time); display_range_set counts the histogram of a whole image.
DisplayBand display_band(const BandHistogram& counts, double pixel_min, double pixel_max,
                         DisplayBand band);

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
