// A two-valued image, one bit per pixel, each row starting on a word of
// its own: pixel x of row y is bit x % 64 of word x / 64 of that row. The
// bits past the width in a row's last word stay 0, so whole words can be
// shifted and combined without looking at the edge.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace skyflat {

struct BitRows {
  long width = 0;
  long height = 0;
  long stride = 0;  // words a row
  std::vector<std::uint64_t> words;

  BitRows() = default;
  BitRows(long w, long h)
      : width(w), height(h), stride((w + 63) / 64),
        words(static_cast<std::size_t>((w + 63) / 64) * static_cast<std::size_t>(h), 0) {}

  std::uint64_t* row(long y) { return words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride); }
  const std::uint64_t* row(long y) const {
    return words.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
  }
  bool at(long x, long y) const { return (row(y)[x >> 6] >> (x & 63)) & 1u; }
};

// Packs n bytes, each 0 or 1, into bits: byte i to bit i % 64 of word
// i / 64. Eight bytes at a time: the multiply gathers their low bits into
// the top byte.
inline void pack_bits(const std::uint8_t* bytes, long n, std::uint64_t* words) {
  long i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t word = 0;
    for (int b = 0; b < 8; ++b) {
      std::uint64_t eight;
      std::memcpy(&eight, bytes + i + 8 * b, sizeof eight);
      word |= ((eight * 0x0102040810204080ull) >> 56) << (8 * b);
    }
    words[i >> 6] = word;
  }
  if (i < n) {
    std::uint64_t word = 0;
    for (long j = i; j < n; ++j) word |= static_cast<std::uint64_t>(bytes[j] & 1u) << (j - i);
    words[i >> 6] = word;
  }
}

}  // namespace skyflat
