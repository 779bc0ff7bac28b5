#include "combine/small_groups.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace skyflat {

namespace {

// A run of set pixels [x0, x1) in one row.
struct Run {
  std::int32_t x0, x1;
};

// Appends the runs of one row, left to right. A run begins or ends where
// a pixel differs from the one before it, so the set bits of the word
// XOR the word moved up by one are starts and ends by turns. The bits
// past the width are 0, so no run goes beyond it.
void append_row_runs(const std::uint64_t* words, long stride, std::vector<Run>& runs) {
  std::uint64_t before = 0;  // the last pixel of the word before
  std::int32_t start = 0;
  for (long w = 0; w < stride; ++w) {
    const std::uint64_t word = words[w];
    std::uint64_t change = word ^ ((word << 1) | before);
    before = word >> 63;
    for (; change != 0; change &= change - 1) {
      const int bit = __builtin_ctzll(change);
      const auto x = static_cast<std::int32_t>(w * 64 + bit);
      if ((word >> bit) & 1u)
        start = x;
      else
        runs.push_back(Run{start, x});
    }
  }
  if (before) runs.push_back(Run{start, static_cast<std::int32_t>(stride * 64)});
}

// The runs in a bit image: its set pixels whose left neighbour is clear.
std::int64_t count_runs(const BitRows& bits) {
  std::int64_t runs = 0;
  for (long y = 0; y < bits.height; ++y) {
    const std::uint64_t* w = bits.row(y);
    std::uint64_t carry = 0;  // the last pixel of the word before
    for (long i = 0; i < bits.stride; ++i) {
      runs += __builtin_popcountll(w[i] & ~((w[i] << 1) | carry));
      carry = w[i] >> 63;
    }
  }
  return runs;
}

// Union-find over the runs: parent[r] is the run r was joined to, or, at
// a group's root, minus the group's pixel count.
class Groups {
 public:
  explicit Groups(std::int64_t runs) { parent_.reserve(static_cast<std::size_t>(runs)); }

  std::int64_t add(long pixels) {
    parent_.push_back(-pixels);
    return static_cast<std::int64_t>(parent_.size()) - 1;
  }

  std::int64_t root(std::int64_t r) {
    while (parent_[static_cast<std::size_t>(r)] >= 0) {
      // Path halving: each step also shortens the path for the next find.
      const std::int64_t up = parent_[static_cast<std::size_t>(r)];
      if (parent_[static_cast<std::size_t>(up)] >= 0)
        parent_[static_cast<std::size_t>(r)] = parent_[static_cast<std::size_t>(up)];
      r = parent_[static_cast<std::size_t>(r)];
    }
    return r;
  }

  // Joins the groups of runs a and b under the root found first, so that
  // every run's parent comes before it.
  void join(std::int64_t a, std::int64_t b) {
    a = root(a);
    b = root(b);
    if (a == b) return;
    if (a > b) std::swap(a, b);
    parent_[static_cast<std::size_t>(a)] += parent_[static_cast<std::size_t>(b)];
    parent_[static_cast<std::size_t>(b)] = a;
  }

  // Points every run at its root, in one sweep in order: a run's parent
  // comes before it, so it already points at the root.
  void flatten() {
    for (std::int64_t& p : parent_)
      if (p >= 0 && parent_[static_cast<std::size_t>(p)] >= 0) p = parent_[static_cast<std::size_t>(p)];
  }

  // The pixels of run r's group, once flattened.
  std::int64_t pixels(std::int64_t r) const {
    const std::int64_t up = parent_[static_cast<std::size_t>(r)];
    return -parent_[static_cast<std::size_t>(up >= 0 ? up : r)];
  }

 private:
  std::vector<std::int64_t> parent_;
};

// Clears pixels [x0, x1) of a row.
void clear_run(std::uint64_t* words, long x0, long x1) {
  for (long w = x0 >> 6; w <= (x1 - 1) >> 6; ++w) {
    const long lo = std::max(x0, w * 64) - w * 64, hi = std::min(x1, w * 64 + 64) - w * 64;
    const std::uint64_t span = hi - lo == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (hi - lo)) - 1) << lo;
    words[w] &= ~span;
  }
}

}  // namespace

void drop_small_groups(BitRows& bits, std::int64_t min_pixels) {
  if (min_pixels <= 1) return;  // every group has a pixel
  // Every run kept, row after row: run r is runs[r] and item r of the
  // union-find; the runs of row y are [first[y], first[y + 1]).
  const std::int64_t total = count_runs(bits);
  std::vector<Run> runs;
  runs.reserve(static_cast<std::size_t>(total));  // room made once, not grown
  std::vector<std::size_t> first(static_cast<std::size_t>(bits.height) + 1);
  Groups groups(total);
  for (long y = 0; y < bits.height; ++y) {
    const std::size_t above = y > 0 ? first[static_cast<std::size_t>(y - 1)] : 0, here = runs.size();
    first[static_cast<std::size_t>(y)] = here;
    append_row_runs(bits.row(y), bits.stride, runs);
    for (std::size_t i = here; i < runs.size(); ++i) groups.add(runs[i].x1 - runs[i].x0);
    // A run touches the runs above that reach from one pixel left of it to
    // one pixel right of it. Both rows' runs go left to right.
    std::size_t j = above;
    for (std::size_t i = here; i < runs.size(); ++i) {
      while (j < here && runs[j].x1 < runs[i].x0) ++j;
      for (std::size_t k = j; k < here && runs[k].x0 <= runs[i].x1; ++k)
        groups.join(static_cast<std::int64_t>(k), static_cast<std::int64_t>(i));
    }
  }
  first[static_cast<std::size_t>(bits.height)] = runs.size();
  groups.flatten();
  for (long y = 0; y < bits.height; ++y)
    for (std::size_t r = first[static_cast<std::size_t>(y)]; r < first[static_cast<std::size_t>(y) + 1]; ++r)
      if (groups.pixels(static_cast<std::int64_t>(r)) < min_pixels) clear_run(bits.row(y), runs[r].x0, runs[r].x1);
}

}  // namespace skyflat
