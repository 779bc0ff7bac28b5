#include "combine/any_frame_stats.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace skyflat {

namespace {

// Calls use(values, count) for every band of rows of frame k.
Status each_band(AnyFrameSet& set, int k, std::vector<double>& buffer,
                 const std::function<void(const double*, std::size_t)>& use) {
  const long width = set.width();
  const long height = set.height();
  const long rows = std::max(1L, static_cast<long>(buffer.size() / static_cast<std::size_t>(width)));
  for (long y = 0; y < height; y += rows) {
    const long n = std::min(rows, height - y);
    if (auto read = set.read(k, 0, y, width, n, buffer.data()); !read) return read;
    use(buffer.data(), static_cast<std::size_t>(n * width));
  }
  return Done{};
}

constexpr int bins = 65536;

// The value at position `rank` of the sorted valid values, all of which
// lie in [low, high] with `below` of the frame's values under low.
Outcome<double> median_value(AnyFrameSet& set, int k, std::vector<double>& buffer, double low, double high,
                             std::int64_t rank) {
  std::vector<std::int64_t> counts(bins);
  std::vector<double> bin_min(bins), bin_max(bins);
  std::vector<double> kept;
  const std::size_t sortable = std::max<std::size_t>(buffer.size(), 1u << 16);
  for (;;) {
    if (low == high) return low;
    std::fill(counts.begin(), counts.end(), 0);
    std::fill(bin_min.begin(), bin_min.end(), std::numeric_limits<double>::infinity());
    std::fill(bin_max.begin(), bin_max.end(), -std::numeric_limits<double>::infinity());
    // Halves, so that the span of any two finite values is finite.
    const double span = high * 0.5 - low * 0.5;
    auto bin_of = [&](double v) {
      const double b = std::floor((v * 0.5 - low * 0.5) / span * bins);
      return b >= bins - 1 ? bins - 1 : b <= 0 ? 0 : static_cast<int>(b);
    };
    auto counted = each_band(set, k, buffer, [&](const double* v, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(v[i]) || v[i] < low || v[i] > high) continue;
        const int b = bin_of(v[i]);
        ++counts[static_cast<std::size_t>(b)];
        bin_min[static_cast<std::size_t>(b)] = std::min(bin_min[static_cast<std::size_t>(b)], v[i]);
        bin_max[static_cast<std::size_t>(b)] = std::max(bin_max[static_cast<std::size_t>(b)], v[i]);
      }
    });
    if (!counted) return counted.failures();
    std::size_t b = 0;
    while (rank >= counts[b]) rank -= counts[b++];
    // The bin is monotonic in the value, so every value of earlier bins is
    // below bin_min[b] and every value of later ones above bin_max[b].
    low = bin_min[b];
    high = bin_max[b];
    if (low == high) return low;
    if (static_cast<std::size_t>(counts[b]) <= sortable) {
      kept.clear();
      kept.reserve(static_cast<std::size_t>(counts[b]));
      auto collected = each_band(set, k, buffer, [&](const double* v, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
          if (std::isfinite(v[i]) && v[i] >= low && v[i] <= high) kept.push_back(v[i]);
      });
      if (!collected) return collected.failures();
      std::nth_element(kept.begin(), kept.begin() + rank, kept.end());
      return kept[static_cast<std::size_t>(rank)];
    }
  }
}

}  // namespace

namespace {

// The valid values of a row, their sum and extremes: four lanes, so that
// the additions do not wait for each other, joined in a fixed order. The
// row's sum depends on the row alone, never on how rows are banded.
struct RowSummary {
  std::int64_t valid = 0;
  double sum = 0;
  double min = std::numeric_limits<double>::infinity();
  double max = -std::numeric_limits<double>::infinity();
};

RowSummary summarise_row(const double* v, std::size_t n) {
  constexpr int lanes = 4;
  double sum[lanes] = {};
  double low[lanes], high[lanes];
  std::int64_t valid[lanes] = {};
  for (int l = 0; l < lanes; ++l) {
    low[l] = std::numeric_limits<double>::infinity();
    high[l] = -std::numeric_limits<double>::infinity();
  }
  std::size_t i = 0;
  for (; i + lanes <= n; i += lanes)
    for (int l = 0; l < lanes; ++l) {
      const double x = v[i + static_cast<std::size_t>(l)];
      const bool ok = x - x == 0;  // finite
      sum[l] += ok ? x : 0.0;
      valid[l] += ok;
      low[l] = ok && x < low[l] ? x : low[l];
      high[l] = ok && x > high[l] ? x : high[l];
    }
  for (; i < n; ++i) {
    const double x = v[i];
    if (!(x - x == 0)) continue;
    sum[0] += x;
    ++valid[0];
    low[0] = std::min(low[0], x);
    high[0] = std::max(high[0], x);
  }
  RowSummary row;
  row.sum = (sum[0] + sum[1]) + (sum[2] + sum[3]);
  row.valid = valid[0] + valid[1] + valid[2] + valid[3];
  row.min = std::min(std::min(low[0], low[1]), std::min(low[2], low[3]));
  row.max = std::max(std::max(high[0], high[1]), std::max(high[2], high[3]));
  return row;
}

}  // namespace

Outcome<FrameStats> frame_stats(AnyFrameSet& set, int k, bool with_median, std::uint64_t buffer_bytes) {
  const auto width = static_cast<std::size_t>(set.width());
  const std::size_t values = std::max<std::size_t>(width, buffer_bytes / 8 / width * width);
  std::vector<double> buffer(values);
  FrameStats stats;
  double sum = 0;
  double low = std::numeric_limits<double>::infinity();
  double high = -low;
  auto read = each_band(set, k, buffer, [&](const double* v, std::size_t n) {
    for (std::size_t at = 0; at < n; at += width) {
      const RowSummary row = summarise_row(v + at, width);
      stats.valid += row.valid;
      sum += row.sum;
      low = std::min(low, row.min);
      high = std::max(high, row.max);
    }
  });
  if (!read) return read.failures();
  stats.missing = static_cast<std::int64_t>(width) * set.height() - stats.valid;
  if (stats.valid == 0) return stats;
  stats.min = low;
  stats.max = high;
  stats.mean = sum / static_cast<double>(stats.valid);
  if (with_median) {
    auto median = median_value(set, k, buffer, low, high, stats.valid / 2);
    if (!median) return median.failures();
    stats.median = median.value();
  }
  return stats;
}

}  // namespace skyflat
