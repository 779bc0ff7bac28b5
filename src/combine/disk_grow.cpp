#include "combine/disk_grow.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace skyflat {

namespace {

// w[x] |= w[x + s] for every x of a row of n words: the bits come down by
// s. Ascending, each word reads only words not yet changed.
void or_from_right(std::uint64_t* w, long n, long s) {
  const long q = s >> 6;
  const int b = static_cast<int>(s & 63);
  for (long i = 0; i + q < n; ++i) {
    std::uint64_t v = w[i + q] >> b;
    if (b > 0 && i + q + 1 < n) v |= w[i + q + 1] << (64 - b);
    w[i] |= v;
  }
}

// w[x] |= w[x - s] for every x of a row of n words: the bits go up by s.
// Descending, each word reads only words not yet changed.
void or_from_left(std::uint64_t* w, long n, long s) {
  const long q = s >> 6;
  const int b = static_cast<int>(s & 63);
  for (long i = n - 1; i - q >= 0; --i) {
    std::uint64_t v = w[i - q] << b;
    if (b > 0 && i - q - 1 >= 0) v |= w[i - q - 1] >> (64 - b);
    w[i] |= v;
  }
}

// A window of `length` pixels in one direction: with step(w, n, s) the OR
// of each pixel with the one s away, windows of 1, 2, 4... pixels double;
// the last step joins two windows that overlap.
template <typename Step>
void window(std::uint64_t* w, long n, long length, Step step) {
  long have = 1;
  for (; have * 2 <= length; have *= 2) step(w, n, have);
  if (have < length) step(w, n, length - have);
}

// row widened by h: w[x] = OR of row[x - h .. x + h], made as the window
// [x, x + h] and then the window of those over [x - h, x]; the bits past
// the width cleared.
void widen(const std::uint64_t* row, long n, long width, long h, std::uint64_t* w) {
  std::copy(row, row + n, w);
  window(w, n, h + 1, or_from_right);
  window(w, n, h + 1, or_from_left);
  if (width % 64) w[n - 1] &= (std::uint64_t{1} << (width % 64)) - 1;
}

}  // namespace

void grow_by_disk(const BitRows& sources, int radius, SourceMask& mask) {
  const long r = std::max(0, radius);
  const long n = sources.stride;
  // The disk: half-widths of its rows, dy = -r .. r.
  std::vector<long> half(static_cast<std::size_t>(2 * r + 1));
  for (long dy = -r; dy <= r; ++dy)
    half[static_cast<std::size_t>(dy + r)] = static_cast<long>(std::floor(std::sqrt(double(r * r - dy * dy)) + 1e-9));
  std::vector<std::uint64_t> grown(static_cast<std::size_t>(n)), widened(static_cast<std::size_t>(n));
  for (long y = 0; y < sources.height; ++y) {
    std::fill(grown.begin(), grown.end(), 0);
    for (long dy = -r; dy <= r; ++dy) {
      const long yy = y + dy;
      if (yy < 0 || yy >= sources.height) continue;
      const long h = half[static_cast<std::size_t>(dy + r)];
      const std::uint64_t* add = sources.row(yy);
      if (h > 0) {
        widen(add, n, sources.width, h, widened.data());
        add = widened.data();
      }
      for (long i = 0; i < n; ++i) grown[static_cast<std::size_t>(i)] |= add[i];
    }
    mask.set_row(y, grown.data());
  }
}

}  // namespace skyflat
