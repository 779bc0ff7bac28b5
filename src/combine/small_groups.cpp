#include "combine/small_groups.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace skyflat {

namespace {

// A run of set pixels [x0, x1) in one row.
struct Run {
  long x0, x1;
};

// The runs of one row, left to right. The bits past the width are 0, so
// no run goes beyond it.
void row_runs(const std::uint64_t* words, long stride, std::vector<Run>& runs) {
  runs.clear();
  long start = -1;  // where the open run began, or -1
  for (long w = 0; w < stride; ++w) {
    const std::uint64_t word = words[w];
    // Whole words of background, or of a run going on, need no bit search.
    if (start < 0 ? word == 0 : word == ~std::uint64_t{0}) continue;
    int bit = 0;
    while (bit < 64) {
      // The next change: a set bit when outside a run, a clear one inside.
      const std::uint64_t rest = (start < 0 ? word : ~word) >> bit;
      if (rest == 0) break;
      bit += __builtin_ctzll(rest);
      const long x = w * 64 + bit;
      if (start < 0) {
        start = x;
      } else {
        runs.push_back(Run{start, x});
        start = -1;
      }
    }
  }
  if (start >= 0) runs.push_back(Run{start, stride * 64});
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
  Groups groups(count_runs(bits));  // room made once, not grown
  std::vector<Run> above, here;
  std::int64_t first_above = 0;  // the number of the row above's first run
  for (long y = 0; y < bits.height; ++y) {
    row_runs(bits.row(y), bits.stride, here);
    std::int64_t first_here = 0;
    for (std::size_t i = 0; i < here.size(); ++i) {
      const std::int64_t r = groups.add(here[i].x1 - here[i].x0);
      if (i == 0) first_here = r;
    }
    // A run touches the runs above that reach from one pixel left of it to
    // one pixel right of it. Both rows' runs go left to right.
    std::size_t j = 0;
    for (std::size_t i = 0; i < here.size(); ++i) {
      while (j < above.size() && above[j].x1 < here[i].x0) ++j;
      for (std::size_t k = j; k < above.size() && above[k].x0 <= here[i].x1; ++k)
        groups.join(first_above + static_cast<std::int64_t>(k), first_here + static_cast<std::int64_t>(i));
    }
    above.swap(here);
    first_above = first_here;
  }
  groups.flatten();
  // The same runs in the same order, so run r is the r-th found again.
  std::int64_t r = 0;
  for (long y = 0; y < bits.height; ++y) {
    row_runs(bits.row(y), bits.stride, here);
    for (const Run& run : here)
      if (groups.pixels(r++) < min_pixels) clear_run(bits.row(y), run.x0, run.x1);
  }
}

}  // namespace skyflat
