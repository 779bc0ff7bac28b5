#include "combine/source_mask.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "combine/disk_grow.h"
#include "combine/small_groups.h"
#include "fits/cpu_clones.h"

namespace skyflat {

namespace {

// Sorts v by the bits of its values (finite floats), least significant
// byte first: four counting passes, no comparisons.
void radix_sort(std::vector<float>& v) {
  const std::size_t n = v.size();
  std::vector<std::uint32_t> keys(n), other(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits;
    std::memcpy(&bits, &v[i], sizeof bits);
    // Negative values in reverse order below the positive ones.
    keys[i] = (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
  }
  for (int shift = 0; shift < 32; shift += 8) {
    std::size_t counts[257] = {};
    for (std::uint32_t k : keys) ++counts[((k >> shift) & 0xFFu) + 1];
    for (int b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (std::uint32_t k : keys) other[counts[(k >> shift) & 0xFFu]++] = k;
    keys.swap(other);
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t k = keys[i];
    const std::uint32_t bits = (k & 0x80000000u) ? k & 0x7FFFFFFFu : ~k;
    std::memcpy(&v[i], &bits, sizeof bits);
  }
}

// The median of sorted s[lo..hi) (the mean of the two middle values when
// their number is even, as numpy's).
double sorted_median(const float* s, std::size_t lo, std::size_t hi) {
  const std::size_t n = hi - lo;
  const std::size_t mid = lo + n / 2;
  if (n % 2 == 1) return s[mid];
  return (static_cast<double>(s[mid - 1]) + static_cast<double>(s[mid])) / 2;
}

// Population standard deviation of s[lo..hi).
double spread(const float* s, std::size_t lo, std::size_t hi) {
  const double n = static_cast<double>(hi - lo);
  double sum = 0;
  for (std::size_t i = lo; i < hi; ++i) sum += s[i];
  const double mean = sum / n;
  double squares = 0;
  for (std::size_t i = lo; i < hi; ++i) {
    const double d = s[i] - mean;
    squares += d * d;
  }
  return std::sqrt(squares / n);
}

constexpr int clip_rounds = 10;
constexpr double clip_sigma = 3;

// Whole values in a span this wide are counted rather than sorted, when
// the span is not much wider than their number (a small box with a bright
// star is sorted faster than its span's bins are swept ten times).
constexpr std::int64_t counted_span = 1 << 20;
constexpr std::int64_t bins_per_value = 4;

// The clipping over counts of whole values: counts[i] values equal to
// first + i. The same rounds as over the sorted values, each over the
// values between two bounds. Only the values present are visited: an
// absent one adds +0 to the sums (never -0: each begins at +0), which
// changes none of them, and holds no rank.
SkyBackground clip_counts(const std::vector<std::int64_t>& counts, double first, std::int64_t valid) {
  SkyBackground sky;
  sky.valid = valid;
  // The values present, ascending, and how many of each.
  std::vector<double> value;
  std::vector<std::int64_t> count;
  for (std::size_t b = 0; b < counts.size(); ++b)
    if (counts[b] != 0) {
      value.push_back(first + static_cast<double>(b));
      count.push_back(counts[b]);
    }
  auto median = [&](std::size_t lo, std::size_t hi, std::int64_t n) {
    // The values at ranks n/2 and (n - 1)/2 (the same when n is odd), in
    // one sweep: value j holds ranks [below, below + count[j]).
    const std::int64_t upper = n / 2, lower = (n - 1) / 2;
    double at_lower = hi > lo ? value[hi - 1] : std::nan(""), at_upper = at_lower;
    bool have_lower = false;
    std::int64_t below = 0;
    for (std::size_t j = lo; j < hi; ++j) {
      below += count[j];
      if (!have_lower && lower < below) {
        at_lower = value[j];
        have_lower = true;
      }
      if (upper < below) {
        at_upper = value[j];
        break;
      }
    }
    return n % 2 == 1 ? at_upper : (at_lower + at_upper) / 2;
  };
  auto moments = [&](std::size_t lo, std::size_t hi, std::int64_t& n, double& deviation) {
    double sum = 0;
    n = 0;
    for (std::size_t j = lo; j < hi; ++j) {
      n += count[j];
      sum += static_cast<double>(count[j]) * value[j];
    }
    const double mean = sum / static_cast<double>(n);
    double squares = 0;
    for (std::size_t j = lo; j < hi; ++j) {
      const double d = value[j] - mean;
      squares += static_cast<double>(count[j]) * d * d;
    }
    deviation = std::sqrt(squares / static_cast<double>(n));
  };
  std::size_t lo = 0, hi = value.size();
  std::int64_t n = 0;
  double d = 0;
  for (int round = 0; round < clip_rounds; ++round) {
    moments(lo, hi, n, d);
    const double centre = median(lo, hi, n);
    const double low = centre - clip_sigma * d;
    const double high = centre + clip_sigma * d;
    std::size_t next_lo = lo, next_hi = hi;
    while (next_lo < next_hi && value[next_lo] < low) ++next_lo;
    while (next_hi > next_lo && value[next_hi - 1] > high) --next_hi;
    // Only lost values count: the n of this round less those cut off at
    // either end.
    std::int64_t left = n;
    for (std::size_t j = lo; j < next_lo; ++j) left -= count[j];
    for (std::size_t j = next_hi; j < hi; ++j) left -= count[j];
    lo = next_lo;
    hi = next_hi;
    if (left == n || left == 0) break;
  }
  moments(lo, hi, n, d);
  if (n == 0) {
    sky.background = sky.sigma = std::nan("");
    return sky;
  }
  sky.background = median(lo, hi, n);
  sky.sigma = d;
  return sky;
}

}  // namespace

SkyBackground clipped_background(const float* values, std::size_t n) {
  // A camera's frame holds whole values in a narrow span: counted, the
  // rounds cost no sort.
  float low = INFINITY, high = -INFINITY;
  bool whole = true;
  std::int64_t valid = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float v = values[i];
    if (!std::isfinite(v)) continue;
    ++valid;
    // Whole within the counted range (a cast, not a call per value); values
    // beyond it are not counted anyway.
    whole = whole && v == static_cast<float>(static_cast<std::int32_t>(std::clamp(v, -3e7f, 3e7f)));
    low = std::min(low, v);
    high = std::max(high, v);
  }
  if (valid > 0 && whole && high - low < counted_span && high - low < bins_per_value * valid + 1024 &&
      low > -(1 << 24) && high < (1 << 24)) {
    std::vector<std::int64_t> counts(static_cast<std::size_t>(high - low) + 1);
    for (std::size_t i = 0; i < n; ++i)
      if (std::isfinite(values[i])) ++counts[static_cast<std::size_t>(values[i] - low)];
    return clip_counts(counts, low, valid);
  }
  std::vector<float> s;
  s.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(values[i])) s.push_back(values[i]);
  SkyBackground sky;
  sky.valid = static_cast<std::int64_t>(s.size());
  if (s.empty()) {
    sky.background = sky.sigma = std::nan("");
    return sky;
  }
  // The values left after each round lie between two bounds, so they are
  // a run of the sorted values.
  radix_sort(s);
  std::size_t lo = 0, hi = s.size();
  for (int round = 0; round < clip_rounds && lo < hi; ++round) {
    const double centre = sorted_median(s.data(), lo, hi);
    const double d = spread(s.data(), lo, hi);
    const double low = centre - clip_sigma * d;
    const double high = centre + clip_sigma * d;
    std::size_t next_lo = lo, next_hi = hi;
    while (next_lo < next_hi && s[next_lo] < low) ++next_lo;
    while (next_hi > next_lo && s[next_hi - 1] > high) --next_hi;
    if (next_lo == lo && next_hi == hi) break;
    lo = next_lo;
    hi = next_hi;
  }
  if (lo == hi) {
    sky.background = sky.sigma = std::nan("");
    return sky;
  }
  sky.background = sorted_median(s.data(), lo, hi);
  sky.sigma = spread(s.data(), lo, hi);
  return sky;
}

SourceMask::SourceMask(long width, long height)
    : width_(width), height_(height),
      bits_((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) + 63) / 64, 0) {}

void SourceMask::set_row(long y, const std::uint64_t* row) {
  // The row starts at bit y x width of the frame's bits, not on a word.
  const std::uint64_t first = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width_);
  const int shift = static_cast<int>(first & 63);
  std::uint64_t* out = bits_.data() + (first >> 6);
  for (long i = 0; i < (width_ + 63) / 64; ++i) {
    const std::uint64_t v = row[i];
    if (v == 0) continue;
    out[i] |= v << shift;
    // The bits carried into the next word are pixels of the frame, so
    // that word exists when they are not 0.
    if (shift > 0 && (v >> (64 - shift)) != 0) out[i + 1] |= v >> (64 - shift);
  }
}

std::int64_t SourceMask::count() const {
  std::int64_t n = 0;
  for (std::uint64_t w : bits_) n += __builtin_popcountll(w);
  return n;
}

std::uint64_t source_mask_bytes(long width, long height) {
  return (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) + 63) / 64 * 8;
}

namespace {

// The mask of the candidates' groups of at least rule.min_pixels pixels,
// grown by the disk of radius rule.grow.
SourceMask grow_groups(BitRows candidates, const MaskRule& rule) {
  drop_small_groups(candidates, rule.min_pixels);
  SourceMask mask(candidates.width, candidates.height);
  grow_by_disk(candidates, rule.grow, mask);
  return mask;
}

// The median of v (the upper middle value when their number is even).
double middle(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// The centre of box i of `boxes` along a side of `length` pixels; box i
// spans [i length / boxes, (i + 1) length / boxes).
double box_centre(long i, long length, long boxes) {
  return (static_cast<double>(i * length / boxes + (i + 1) * length / boxes) - 1) / 2;
}

// Where position p lies between box centres: the box before it and the
// weight of the box after it (0 before the first centre and after the last).
struct Between {
  long box;
  double weight;
};

Between between(long p, long length, long boxes) {
  auto centre = [&](long i) { return box_centre(i, length, boxes); };
  if (p <= centre(0)) return {0, 0};
  if (p >= centre(boxes - 1)) return {boxes - 1, 0};
  long i = std::min(boxes - 2, static_cast<long>(p * boxes / length));
  while (i > 0 && centre(i) > p) --i;
  while (i + 1 < boxes - 1 && centre(i + 1) <= p) ++i;
  return {i, (p - centre(i)) / (centre(i + 1) - centre(i))};
}

}  // namespace

BitRows source_candidates(const float* values, long width, long height, const SkyBackground& sky,
                          const MaskRule& rule) {
  BitRows bits(width, height);
  if (!std::isfinite(sky.background) || !std::isfinite(sky.sigma)) return bits;
  const double threshold = sky.background + rule.sigma * sky.sigma;
  std::vector<std::uint8_t> above(static_cast<std::size_t>(width));
  for (long y = 0; y < height; ++y) {
    const float* row = values + y * width;
    for (long x = 0; x < width; ++x) above[static_cast<std::size_t>(x)] = row[x] > threshold;  // NaN is never above
    pack_bits(above.data(), width, bits.row(y));
  }
  return bits;
}

SourceMask find_sources(const float* values, long width, long height, const SkyBackground& sky,
                        const MaskRule& rule) {
  return grow_groups(source_candidates(values, width, height, sky, rule), rule);
}

SkyMap sky_map(const float* values, long width, long height, long box) {
  SkyMap map;
  map.width = width;
  map.height = height;
  map.columns = box > 0 ? std::max(1L, std::lround(static_cast<double>(width) / static_cast<double>(box))) : 1;
  map.rows = box > 0 ? std::max(1L, std::lround(static_cast<double>(height) / static_cast<double>(box))) : 1;
  const auto cells = static_cast<std::size_t>(map.columns * map.rows);
  std::vector<double> raw(cells, std::nan("")), sigmas;
  std::vector<float> copy;
  // Of several boxes, each is measured on a 32nd of its pixels, those at
  // (x, y) from its corner with x and y both 3 or both 4 modulo 8:
  // symmetric about the centre of a box whose sides are multiples of 8, so
  // a plane's median stays the value at the centre, and still 128 values
  // in a box of 64 (on the quality benchmark's frames, flat errors equal
  // to 4 digits to those of boxes measured on an eighth, at less cost).
  const bool sampled = cells > 1;
  for (long j = 0; j < map.rows; ++j)
    for (long i = 0; i < map.columns; ++i) {
      const long x0 = i * width / map.columns, x1 = (i + 1) * width / map.columns;
      const long y0 = j * height / map.rows, y1 = (j + 1) * height / map.rows;
      copy.clear();
      for (long y = y0; y < y1; ++y) {
        const long phase = (y - y0) % 8;
        if (!sampled) {
          copy.insert(copy.end(), values + y * width + x0, values + y * width + x1);
        } else if (phase == 3 || phase == 4) {
          for (long x = x0 + phase; x < x1; x += 8) copy.push_back(values[y * width + x]);
        }
      }
      const SkyBackground b = clipped_background(copy.data(), copy.size());
      if (std::isfinite(b.background) && std::isfinite(b.sigma)) {
        raw[static_cast<std::size_t>(j * map.columns + i)] = b.background;
        sigmas.push_back(b.sigma);
      }
    }
  map.background = std::nan("");
  if (sigmas.empty()) return map;  // no valid value: no level, no source
  for (long i = 0; i < map.columns; ++i) map.x_centre.push_back(box_centre(i, width, map.columns));
  map.sigma = middle(sigmas);
  map.level.resize(cells);
  // The window is centred on the box (narrower at the edges), so a plane
  // of levels, as vignetting nearly is, keeps its value.
  std::vector<double> near;
  for (long j = 0; j < map.rows; ++j)
    for (long i = 0; i < map.columns; ++i) {
      near.clear();
      const long dj = std::min({1L, j, map.rows - 1 - j}), di = std::min({1L, i, map.columns - 1 - i});
      for (long b = j - dj; b <= j + dj; ++b)
        for (long a = i - di; a <= i + di; ++a)
          if (const double v = raw[static_cast<std::size_t>(b * map.columns + a)]; std::isfinite(v)) near.push_back(v);
      map.level[static_cast<std::size_t>(j * map.columns + i)] = near.empty() ? std::nan("") : middle(near);
    }
  // A box with no valid value among its neighbours takes the median level.
  std::vector<double> known;
  for (double v : map.level)
    if (std::isfinite(v)) known.push_back(v);
  const double typical = middle(known);
  for (double& v : map.level)
    if (!std::isfinite(v)) v = typical;
  map.background = middle(map.level);
  return map;
}

namespace {

// out[x] = a + (x - c) x slope for x in [x0, x1): one line of the levels
// between two box centres.
SKYFLAT_CPU_CLONES
void line_levels(double* out, long x0, long x1, double a, double c, double slope) {
  for (long x = x0; x < x1; ++x) out[x] = a + (static_cast<double>(x) - c) * slope;
}

// out[x] = 1 when row[x] > level[x] + above (never for NaN), else 0.
SKYFLAT_CPU_CLONES
void above_levels(const float* row, const double* level, double above, long n, std::uint8_t* out) {
  for (long x = 0; x < n; ++x) out[x] = row[x] > level[x] + above;
}

}  // namespace

void SkyMap::row_levels(long y, std::vector<double>& out) const {
  out.resize(static_cast<std::size_t>(width));
  const Between down = between(y, height, rows);
  auto at = [&](long j, long i) { return level[static_cast<std::size_t>(j * columns + i)]; };
  auto column = [&](long i) {
    const double a = at(down.box, i);
    return down.weight == 0 ? a : a + down.weight * (at(down.box + 1, i) - a);
  };
  // Constant up to the first centre, a line between each two, constant
  // after the last. Whole x is at most centre c when x < floor(c) + 1, and
  // below it when x < ceil(c).
  long x = std::min(width, static_cast<long>(std::floor(x_centre[0])) + 1);
  double a = column(0);
  std::fill(out.begin(), out.begin() + x, a);
  for (long i = 0; i + 1 < columns; ++i) {
    const double b = column(i + 1);
    const double c = x_centre[static_cast<std::size_t>(i)];
    const double slope = (b - a) / (x_centre[static_cast<std::size_t>(i + 1)] - c);
    const long end = std::max(x, std::min(width, static_cast<long>(std::ceil(x_centre[static_cast<std::size_t>(i + 1)]))));
    line_levels(out.data(), x, end, a, c, slope);
    x = end;
    a = b;
  }
  std::fill(out.begin() + x, out.end(), a);
}

BitRows source_candidates(const float* values, long width, long height, const SkyMap& sky, const MaskRule& rule) {
  BitRows bits(width, height);
  if (sky.level.empty() || !std::isfinite(sky.sigma)) return bits;
  const double above = rule.sigma * sky.sigma;
  std::vector<double> level;
  std::vector<std::uint8_t> over(static_cast<std::size_t>(width));
  for (long y = 0; y < height; ++y) {
    sky.row_levels(y, level);
    const float* row = values + y * width;
    above_levels(row, level.data(), above, width, over.data());
    pack_bits(over.data(), width, bits.row(y));
  }
  return bits;
}

SourceMask find_sources(const float* values, long width, long height, const SkyMap& sky, const MaskRule& rule) {
  return grow_groups(source_candidates(values, width, height, sky, rule), rule);
}

}  // namespace skyflat
