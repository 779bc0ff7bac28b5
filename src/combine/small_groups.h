// The 8-connected groups of set pixels in a bit image, found by runs: each
// row's runs of set pixels are joined to the runs of the row above that
// touch them (sideways or diagonally), in a union-find over the runs that
// keeps each group's pixel count at its root. Then the runs whose group is
// too small are cleared. Costs two words a run (its ends and its item in
// the union-find), not a byte a pixel, and never recurses.
#pragma once

#include <cstdint>

#include "combine/bit_rows.h"

namespace skyflat {

// Clears every 8-connected group of fewer than min_pixels set pixels.
void drop_small_groups(BitRows& bits, std::int64_t min_pixels);


}  // namespace skyflat
