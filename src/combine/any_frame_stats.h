// The statistics of one frame's valid values (missing ones left out): how
// many, smallest, largest, mean (summed in 64-bit, row by row) and the
// median (the value at position floor(n / 2) of the n values sorted),
// read in bands of rows that fit a buffer.
#pragma once

#include <cstdint>
#include <limits>

#include "fits/any_frame_set.h"
#include "state/outcome.h"

namespace skyflat {

enum class FrameScale { mean, median, none };

struct FrameStats {
  std::int64_t valid = 0;
  std::int64_t missing = 0;
  double min = std::numeric_limits<double>::quiet_NaN();
  double max = std::numeric_limits<double>::quiet_NaN();
  double mean = std::numeric_limits<double>::quiet_NaN();
  double median = std::numeric_limits<double>::quiet_NaN();  // only when asked for
};

// Reads frame k of `set` with buffers of about `buffer_bytes` (at least one
// row). The median, when asked for, comes from histograms over the values
// that narrow the range holding it until it holds a single value or few
// enough to sort; each narrowing reads the frame once more.
Outcome<FrameStats> frame_stats(AnyFrameSet& set, int k, bool with_median, std::uint64_t buffer_bytes);

// The buffer frame_stats needs at least, beyond one row of values.
inline constexpr std::uint64_t frame_stats_fixed_bytes = 3u << 20;

}  // namespace skyflat
