#include "combine/kept_sum.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fits/cpu_clones.h"

namespace skyflat {

namespace {

// The eight bits of a byte spread over the eight bytes of a word: bit k
// to the low bit of byte k.
constexpr std::array<std::uint64_t, 256> spread_table() {
  std::array<std::uint64_t, 256> t{};
  for (unsigned b = 0; b < 256; ++b)
    for (int k = 0; k < 8; ++k) t[b] |= static_cast<std::uint64_t>((b >> k) & 1u) << (8 * k);
  return t;
}
constexpr auto spread = spread_table();

// masked[x] = bit first + x of bits, for x < n: a byte a pixel, which the
// loops below read side by side. Reads no word past the row's last bit.
void unpack(const std::uint64_t* bits, std::uint64_t first, long n, std::uint8_t* masked) {
  for (long x = 0; x < n; x += 64) {
    const std::uint64_t p = first + static_cast<std::uint64_t>(x);
    const long length = std::min(64L, n - x);
    const int shift = static_cast<int>(p & 63);
    std::uint64_t word = bits[p >> 6] >> shift;
    if (shift > 0 && shift + length > 64) word |= bits[(p >> 6) + 1] << (64 - shift);
    for (long b = 0; b < length; b += 8) {
      const std::uint64_t eight = spread[(word >> b) & 0xFFu];
      if (std::endian::native == std::endian::little && length - b >= 8)
        std::memcpy(masked + x + b, &eight, sizeof eight);  // byte k of the word is the k-th in memory
      else
        for (long j = 0; j < std::min(8L, length - b); ++j)
          masked[x + b + j] = static_cast<std::uint8_t>((eight >> (8 * j)) & 1u);
    }
  }
}

// v when keep is 1, +0 when it is 0, without a branch.
inline float masked_value(float v, std::uint32_t keep) {
  std::uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= 0u - keep;
  float out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}

struct WholeSum {
  std::int64_t total = 0;     // of the kept values as integers
  std::int64_t not_whole = 0;  // kept values that are not whole or beyond 2^24
  std::int64_t finite = 0;
  std::int64_t kept = 0;
};

// One sweep, with no addition waiting for another: a value left out counts
// as 0.
SKYFLAT_CPU_CLONES
WholeSum whole_sum(const float* values, const std::uint8_t* masked, long n) {
  constexpr float limit = 16777216.f;  // 2^24
  WholeSum s;
  for (long x = 0; x < n; ++x) {
    const float v = values[x];
    // Bit arithmetic rather than branches, so that the loop runs on
    // vectors: finite (not NaN or infinite), kept, and v or +0.
    const std::uint32_t finite = std::fabs(v) <= std::numeric_limits<float>::max();
    const std::uint32_t kept = finite & (masked[x] ^ 1u);
    const float a = masked_value(v, kept);
    // Converted only when at most 2^24, where it cannot overflow; a larger
    // value becomes 0, which differs from it, so it counts as not whole.
    const auto i = static_cast<std::int32_t>(masked_value(a, std::fabs(a) <= limit));
    s.not_whole += static_cast<float>(i) != a;
    s.total += i;
    s.finite += finite;
    s.kept += kept;
  }
  return s;
}

}  // namespace

KeptSum kept_sum(const float* values, long n, const std::uint64_t* bits, std::uint64_t first) {
  std::vector<std::uint8_t> masked(static_cast<std::size_t>(n));
  if (bits) unpack(bits, first, n, masked.data());
  const WholeSum whole = whole_sum(values, masked.data(), n);
  KeptSum out;
  out.finite = whole.finite;
  out.kept = whole.kept;
  // Every kept value whole and at most 2^24, in a row shorter than 2^29:
  // every partial sum is a whole number below 2^53, exact in a double, so
  // the plain loop's sum is the integer total.
  if (whole.not_whole == 0 && n < (1L << 29)) {
    out.sum = static_cast<double>(whole.total);
    return out;
  }
  for (long x = 0; x < n; ++x)
    if (std::isfinite(values[x]) && masked[static_cast<std::size_t>(x)] == 0) out.sum += values[x];
  return out;
}

}  // namespace skyflat
