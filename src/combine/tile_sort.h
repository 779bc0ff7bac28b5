// Sorting the values of many pixels at once: a tile holds `tile_lanes`
// neighbouring pixels of one row for every frame, and a sorting network
// runs on all lanes together in vector registers.
#pragma once

namespace skyflat {

inline constexpr int tile_lanes = 16;

// Rows a tile for n values must have: n rounded up to a power of two, as
// the network pads the values to that count.
int tile_rows(int n);

// A tile of n values per lane: value k of lane l at tile[k * tile_lanes + l],
// with room for tile_rows(n) rows. Sorts every lane into ascending order
// across k = 0..n-1; rows n and above are overwritten. The tile must be
// aligned to 64 bytes.
void tile_sort(int n, double* tile);

// On a tile of 32-bit keys (value k of lane l at tile[k * tile_lanes + l],
// aligned to 64 bytes, with room for tile_rows(n) rows, never NaN): the key
// the ascending sort would put at row `position` (0..n-1) of every lane,
// left in that row; the other rows are overwritten. For the median this
// spares the sort's last merge. Position -1 sorts every lane whole.
void key_tile_select(int n, int position, float* tile);

// tile_sort and key_tile_select with the kernel for instruction set `isa`
// (as tile_sort_isa names them), so that every kernel can be tested on one
// machine; tile_select_on is the selection on 64-bit values, for the tests
// and the benchmark to hold the keys' against. Returns false, and leaves
// the tile alone, when this processor lacks it.
bool tile_sort_on(const char* isa, int n, double* tile);
bool tile_select_on(const char* isa, int n, int position, double* tile);
bool key_tile_select_on(const char* isa, int n, int position, float* tile);

// The instruction set tile_sort uses on this processor ("avx512", "avx2",
// "sse2" or "generic").
const char* tile_sort_isa();

}  // namespace skyflat
