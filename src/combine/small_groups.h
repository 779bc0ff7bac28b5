// The 8-connected groups of set pixels in a bit image, found by runs: each
// row's runs of set pixels are joined to the runs of the row above that
// touch them (sideways or diagonally), in a union-find over the runs that
// keeps each group's pixel count at its root. A second sweep over the same
// runs, in the same order, clears the runs whose group is too small. Costs
// a word per run, not per pixel, and never recurses.
#pragma once

#include <cstdint>

#include "combine/bit_rows.h"

namespace skyflat {

// Clears every 8-connected group of fewer than min_pixels set pixels.
void drop_small_groups(BitRows& bits, std::int64_t min_pixels);

// The runs of set pixels a bit image can hold at most, for its working
// memory: every other pixel of a row.
inline std::uint64_t most_runs(long width, long height) {
  return static_cast<std::uint64_t>((width + 1) / 2) * static_cast<std::uint64_t>(height);
}

}  // namespace skyflat
