#include "combine/kept_sum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace skyflat {

namespace {

// Value x when it is finite and not masked, else +0: adding +0 changes no
// sum begun at +0 (such a sum is never -0).
struct Kept {
  const float* values;
  const std::uint64_t* bits;
  std::uint64_t first;

  bool finite(long x) const { return std::isfinite(values[x]); }
  std::uint32_t kept(long x) const {
    const std::uint64_t i = first + static_cast<std::uint64_t>(x);
    return static_cast<std::uint32_t>(finite(x)) & (bits ? ~(bits[i >> 6] >> (i & 63)) & 1u : 1u);
  }
  float value(long x) const {
    std::uint32_t v;
    std::memcpy(&v, values + x, sizeof v);
    v &= 0u - kept(x);  // all of it, or +0
    float out;
    std::memcpy(&out, &v, sizeof out);
    return out;
  }
};

// Whole and of at most 2^24: clamped, converted to an integer and back,
// it comes back the same.
bool small_whole(float v) {
  constexpr float limit = 16777216.f;
  return static_cast<float>(static_cast<std::int32_t>(std::clamp(v, -limit, limit))) == v;
}

}  // namespace

KeptSum kept_sum(const float* values, long n, const std::uint64_t* bits, std::uint64_t first) {
  const Kept row{values, bits, first};
  KeptSum out;
  for (long x = 0; x < n; ++x) {
    out.finite += row.finite(x);
    out.kept += row.kept(x);
  }
  // Four sums side by side, exact while every value is small and whole
  // and the row shorter than 2^29 (n x 2^24 < 2^53).
  double part[4] = {0, 0, 0, 0};
  bool exact = n < (1L << 29);
  long x = 0;
  for (; x + 4 <= n; x += 4)
    for (int j = 0; j < 4; ++j) {
      const float v = row.value(x + j);
      exact &= small_whole(v);
      part[j] += v;
    }
  for (; x < n; ++x) {
    const float v = row.value(x);
    exact &= small_whole(v);
    part[0] += v;
  }
  if (exact) {
    out.sum = (part[0] + part[1]) + (part[2] + part[3]);
    return out;
  }
  for (x = 0; x < n; ++x) out.sum += row.value(x);
  return out;
}

}  // namespace skyflat
