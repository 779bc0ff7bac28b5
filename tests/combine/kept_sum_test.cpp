// The row sum of kept values against the plain loop, bit for bit: rows of
// small whole values (summed four at a time) and rows that are not (a
// fraction, values beyond 2^24, sums that round, -0, NaN and infinities),
// masked or not, from a bit that does not start a word.
#include "combine/kept_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace skyflat {
namespace {

KeptSum plain_sum(const std::vector<float>& v, const std::uint64_t* bits, std::uint64_t first) {
  KeptSum s;
  for (std::size_t x = 0; x < v.size(); ++x) {
    if (!std::isfinite(v[x])) continue;
    ++s.finite;
    const std::uint64_t i = first + x;
    if (bits && ((bits[i >> 6] >> (i & 63)) & 1u)) continue;
    s.sum += v[x];
    ++s.kept;
  }
  return s;
}

TEST(KeptSum, SameBitsAsThePlainLoop) {
  std::mt19937 random(7);
  std::uniform_int_distribution<int> camera(0, 65535);
  std::vector<std::uint64_t> bits(64);
  for (auto& w : bits) w = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  // What each row holds besides whole camera values, at a few places.
  struct Case {
    const char* what;
    float sign;  // of the camera values
    std::vector<float> odd;
  };
  const std::vector<Case> cases = {
      {"whole", 1, {}},
      {"whole and signed", -1, {40000.f, 1.f, -0.f}},
      {"missing", 1, {NAN, INFINITY, -INFINITY}},
      {"a fraction", 1, {0.1f}},
      {"beyond 2^24", 1, {16777218.f, 3e9f}},
      {"rounded in the plain order", 1, {1e15f, 0.1f, 0.3f, -1e15f, 0.7f}},
      {"whole at 2^24", 1, {16777216.f, -16777216.f}},
  };
  for (const Case& c : cases)
    for (long n : {0L, 1L, 3L, 7L, 64L, 1001L})
      for (const std::uint64_t* mask : {static_cast<const std::uint64_t*>(nullptr), static_cast<const std::uint64_t*>(bits.data())}) {
        std::vector<float> v(static_cast<std::size_t>(n));
        for (auto& x : v) x = c.sign * static_cast<float>(camera(random));
        for (std::size_t k = 0; k < c.odd.size() && n > 0; ++k) v[(k * 7 + 2) % v.size()] = c.odd[k];
        const KeptSum want = plain_sum(v, mask, 37);
        const KeptSum got = kept_sum(v.data(), n, mask, 37);
        EXPECT_EQ(std::memcmp(&got.sum, &want.sum, sizeof got.sum), 0)
            << c.what << ", " << n << " values: " << got.sum << " against " << want.sum;
        EXPECT_EQ(got.finite, want.finite) << c.what << ", " << n;
        EXPECT_EQ(got.kept, want.kept) << c.what << ", " << n;
      }
}

}  // namespace
}  // namespace skyflat
