// The grey band of a frame of any size, from its histogram alone: the rule
// of display_range_set (301 bins between the smallest and largest value,
// the fullest bin, and on each side the first bin whose five-bin smoothed
// count falls below a tenth of its peak), for images counted a band of
// rows at a time. Missing values are not counted.
#pragma once

#include <array>
#include <cstdint>

namespace skyflat {

inline constexpr int band_bins = 301;
using BandHistogram = std::array<std::int64_t, band_bins>;

struct DisplayBand {
  double low = 0;    // drawn black
  double range = 0;  // the span up to white
};

// The bin of value v between min and max: the nearest bin centre.
int band_bin(double v, double min, double max);

// The band for the counts of values between min and max.
DisplayBand display_band(const BandHistogram& counts, double min, double max);

}  // namespace skyflat
