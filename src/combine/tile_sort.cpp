#include "combine/tile_sort.h"

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define SKYFLAT_X86_DISPATCH 1
#endif

namespace skyflat {

namespace {

using Sorter = void (*)(int, int, double*);
using KeySorter = void (*)(int, int, float*);

// The sorting kernels for 64-bit values and for 32-bit keys, and the
// instruction set they need.
struct Choice {
  Sorter sorter;
  KeySorter key_sorter;
  const char* isa;
};

// The kernels sort by bitonic sorting networks: the rows are padded with
// +infinity to a power of two, and every lane goes through the same fixed
// steps of compare and exchange, so all lanes of a vector are sorted at
// once. The steps are grouped into blocks of up to 2^G rows that stay in
// vector registers for G steps in a row, so each value goes to and from
// memory about ten times in all rather than at every step.
//
// An exchange puts the smaller value of every lane first. Values are never
// NaN, and equal values have equal bits, so min and max give exactly the
// exchange sort's order.

#define SKYFLAT_INLINE __attribute__((always_inline)) inline

// The type of one lane of vector type V: double or float.
template <typename V>
using Element = std::remove_cvref_t<decltype(std::declval<V>()[0])>;

template <typename V, bool Up>
SKYFLAT_INLINE void exchange(V& a, V& b) {
  // In these forms the compiler makes one min and one max instruction.
  const V lo = a < b ? a : b;
  const V hi = a > b ? a : b;
  a = Up ? lo : hi;
  b = Up ? hi : lo;
}

// Rows base + t * spacing, t = 0..R-1, of one column of vectors of a tile.
template <typename V, int R>
struct Block {
  V r[R];
  SKYFLAT_INLINE void load(const Element<V>* column, int base, int spacing) {
#pragma GCC unroll 16
    for (int t = 0; t < R; ++t) r[t] = *reinterpret_cast<const V*>(column + (base + t * spacing) * tile_lanes);
  }
  SKYFLAT_INLINE void store(Element<V>* column, int base, int spacing) const {
#pragma GCC unroll 16
    for (int t = 0; t < R; ++t) *reinterpret_cast<V*>(column + (base + t * spacing) * tile_lanes) = r[t];
  }
  // The bitonic merge steps of distance R/2 .. 1 (in block rows), all in
  // one direction.
  template <bool Up>
  SKYFLAT_INLINE void merge() {
#pragma GCC unroll 8
    for (int j = R / 2; j >= 1; j /= 2)
#pragma GCC unroll 16
      for (int t = 0; t < R; ++t)
        if ((t & j) == 0) exchange<V, Up>(r[t], r[t | j]);
  }
  // A whole bitonic sort of the R rows: runs of 2, 4, .. R/2 rows sorted
  // in alternating directions, then merged in direction Up.
  template <bool Up>
  SKYFLAT_INLINE void sort() {
#pragma GCC unroll 8
    for (int m = 2; m < R; m *= 2)
#pragma GCC unroll 8
      for (int j = m / 2; j >= 1; j /= 2)
#pragma GCC unroll 16
        for (int t = 0; t < R; ++t)
          if ((t & j) == 0) {
            if ((t & m) == 0)
              exchange<V, true>(r[t], r[t | j]);
            else
              exchange<V, false>(r[t], r[t | j]);
          }
    merge<Up>();
  }
};

// Sorts runs of R rows, each ascending or descending as the first merge
// level above R wants it (ascending throughout when R is all the rows).
template <typename V, int R>
SKYFLAT_INLINE void sort_runs(Element<V>* column, int rows) {
  for (int base = 0; base < rows; base += R) {
    Block<V, R> b;
    b.load(column, base, 1);
    if ((base & R) == 0)
      b.template sort<true>();
    else
      b.template sort<false>();
    b.store(column, base, 1);
  }
}

// The merge steps of distance 2^(low+G-1) .. 2^low within merges of m rows.
template <typename V, int G>
SKYFLAT_INLINE void merge_steps(Element<V>* column, int rows, int m, int low) {
  constexpr int R = 1 << G;
  const int spacing = 1 << low;
  for (int outer = 0; outer < rows; outer += R * spacing)
    for (int base = outer; base < outer + spacing; ++base) {
      Block<V, R> b;
      b.load(column, base, spacing);
      if ((base & m) == 0)
        b.template merge<true>();
      else
        b.template merge<false>();
      b.store(column, base, spacing);
    }
}

// The last merge of a column, for one row only: of the bitonic sequence of
// `rows` rows, the value the ascending merge puts at row `position`. Each
// half-cleaner step leaves the smaller values in the lower half and the
// larger in the upper, so only the half that holds `position` is followed:
// rows - 1 comparisons instead of the merge's (rows / 2) log2(rows)
// exchanges, with the very values the whole merge would compare.
template <typename V>
SKYFLAT_INLINE void select_row(Element<V>* column, int rows, int position) {
  V* row = reinterpret_cast<V*>(column);
  constexpr int stride = tile_lanes / (sizeof(V) / sizeof(Element<V>));  // vectors from row to row
  int low = 0;
  for (int half = rows / 2; half >= 1; half /= 2) {
    const bool lower = position < low + half;
    for (int t = low; t < low + half; ++t) {
      const V a = row[t * stride], b = row[(t + half) * stride];
      if (lower)
        row[t * stride] = a < b ? a : b;
      else
        row[(t + half) * stride] = a > b ? a : b;
    }
    if (!lower) low += half;
  }
}

// Sorts one column of vectors of the tile, in blocks of up to 2^G rows, or,
// when `position` is 0 or more and the rows exceed one block, only as far as
// row `position` needs.
template <typename V, int G>
SKYFLAT_INLINE void sort_column(Element<V>* column, int rows, int position) {
  constexpr int block = 1 << G;
  switch (rows < block ? rows : block) {
    case 2: sort_runs<V, 2>(column, rows); break;
    case 4: sort_runs<V, 4>(column, rows); break;
    case 8: sort_runs<V, 8>(column, rows); break;
    case 16: if constexpr (G >= 4) sort_runs<V, 16>(column, rows); break;
  }
  for (int m = 2 * block; m <= rows; m *= 2) {
    if (m == rows && position >= 0) {
      select_row<V>(column, rows, position);
      return;
    }
    // Distances m/2 .. block in groups of up to G steps, then the last G
    // steps in one block of contiguous rows.
    int high = 0;
    while ((2 << high) < m) ++high;  // m = 2^(high + 1)
    const int steps = high + 1 - G;
    for (int done = 0; done < steps; done += G) {
      const int take = steps - done < G ? steps - done : G;
      const int low = high - done - take + 1;
      switch (take) {
        case 1: merge_steps<V, 1>(column, rows, m, low); break;
        case 2: merge_steps<V, 2>(column, rows, m, low); break;
        case 3: merge_steps<V, 3>(column, rows, m, low); break;
        case 4: if constexpr (G >= 4) merge_steps<V, 4>(column, rows, m, low); break;
      }
    }
    merge_steps<V, G>(column, rows, m, 0);
  }
}

// position -1: the whole sort.
template <typename V, int G>
SKYFLAT_INLINE void bitonic_sort(int n, int position, Element<V>* tile) {
  const int rows = tile_rows(n);
  if (rows < 2) return;
  for (int k = n; k < rows; ++k)
    for (int l = 0; l < tile_lanes; ++l) tile[k * tile_lanes + l] = __builtin_inf();
  constexpr int lanes = sizeof(V) / sizeof(Element<V>);
  for (int column = 0; column < tile_lanes; column += lanes) sort_column<V, G>(tile + column, rows, position);
}

// Vectors of 2 doubles, the baseline of x86-64 and of arm64, with 16 or
// more registers: blocks of 8 rows.
typedef double Pair __attribute__((vector_size(16)));
typedef float Keys4 __attribute__((vector_size(16)));
void sort_baseline(int n, int position, double* tile) { bitonic_sort<Pair, 3>(n, position, tile); }
void key_sort_baseline(int n, int position, float* tile) { bitonic_sort<Keys4, 3>(n, position, tile); }

#ifdef SKYFLAT_X86_DISPATCH

// AVX2 has 16 registers of 4 doubles or 8 keys: blocks of 8 rows. AVX-512
// has 32 of 8 doubles or 16 keys: blocks of 16.
typedef double Four __attribute__((vector_size(32)));
typedef double Eight __attribute__((vector_size(64)));
typedef float Keys8 __attribute__((vector_size(32)));
typedef float Keys16 __attribute__((vector_size(64)));
__attribute__((target("avx2"))) void sort_avx2(int n, int position, double* tile) {
  bitonic_sort<Four, 3>(n, position, tile);
}
__attribute__((target("avx2"))) void key_sort_avx2(int n, int position, float* tile) {
  bitonic_sort<Keys8, 3>(n, position, tile);
}
__attribute__((target("avx512f"))) void sort_avx512(int n, int position, double* tile) {
  bitonic_sort<Eight, 4>(n, position, tile);
}
__attribute__((target("avx512f"))) void key_sort_avx512(int n, int position, float* tile) {
  bitonic_sort<Keys16, 4>(n, position, tile);
}

// The kernels this processor can run, best first.
std::vector<Choice> usable() {
  __builtin_cpu_init();
  std::vector<Choice> kernels;
  if (__builtin_cpu_supports("avx512f")) kernels.push_back({sort_avx512, key_sort_avx512, "avx512"});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({sort_avx2, key_sort_avx2, "avx2"});
  kernels.push_back({sort_baseline, key_sort_baseline, "sse2"});
  return kernels;
}

#else

std::vector<Choice> usable() { return {{sort_baseline, key_sort_baseline, "generic"}}; }

#endif

const Choice& chosen() {
  static const Choice choice = usable().front();
  return choice;
}

// The kernels for instruction set `isa`, when this processor can run them.
std::optional<Choice> choice_for(const char* isa) {
  for (const Choice& c : usable())
    if (std::string_view(c.isa) == isa) return c;
  return std::nullopt;
}

}  // namespace

int tile_rows(int n) {
  int rows = 1;
  while (rows < n) rows *= 2;
  return rows;
}

void tile_sort(int n, double* tile) { chosen().sorter(n, -1, tile); }

bool tile_sort_on(const char* isa, int n, double* tile) { return tile_select_on(isa, n, -1, tile); }

bool tile_select_on(const char* isa, int n, int position, double* tile) {
  const auto c = choice_for(isa);
  if (c) c->sorter(n, position, tile);
  return c.has_value();
}

void key_tile_select(int n, int position, float* tile) { chosen().key_sorter(n, position, tile); }

bool key_tile_select_on(const char* isa, int n, int position, float* tile) {
  const auto c = choice_for(isa);
  if (c) c->key_sorter(n, position, tile);
  return c.has_value();
}

const char* tile_sort_isa() { return chosen().isa; }

}  // namespace skyflat
