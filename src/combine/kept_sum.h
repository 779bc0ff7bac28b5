// The sum of a row's values that are finite and not masked, as the plain
// loop in the row's order gives it, bit for bit:
//     double sum = 0; for each x: if (kept) sum += value[x];
// That loop waits for each addition before the next. When every kept
// value is a whole number of at most 2^24 (a camera's frame), every
// partial sum is a whole number below 2^53, so every addition is exact
// and the sum is the values' integer total, which adds up side by side.
// Otherwise the plain loop runs.
#pragma once

#include <cstdint>

namespace skyflat {

struct KeptSum {
  double sum = 0;
  std::int64_t finite = 0;  // values that are finite
  std::int64_t kept = 0;    // of those, the ones not masked
};

// n values; pixel x is masked when bit first + x of `bits` (bit i % 64 of
// word i / 64) is set; no bits: none masked.
KeptSum kept_sum(const float* values, long n, const std::uint64_t* bits, std::uint64_t first);

}  // namespace skyflat
