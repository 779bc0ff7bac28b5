// Sorting the values of many pixels at once: a tile holds `tile_lanes`
// neighbouring pixels of one row for every frame, and a sorting network
// runs on all lanes together in vector registers.
#pragma once

#include <span>

#include "combine/sort_network.h"

namespace skyflat {

inline constexpr int tile_lanes = 16;

// A tile of n values per lane: value k of lane l at tile[k * tile_lanes + l].
// Sorts every lane into ascending order across k = 0..n-1 with `network`
// (a network for n values). The tile must be aligned to 64 bytes.
void tile_sort(std::span<const Comparator> network, double* tile);

// tile_sort with the kernel for instruction set `isa` (as tile_sort_isa
// names them), so that every kernel can be tested on one machine. Returns
// false, and leaves the tile alone, when this processor lacks it.
bool tile_sort_on(const char* isa, std::span<const Comparator> network, double* tile);

// The instruction set tile_sort uses on this processor ("avx512", "avx2",
// "sse2" or "generic").
const char* tile_sort_isa();

}  // namespace skyflat
