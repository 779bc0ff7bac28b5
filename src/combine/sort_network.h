// A sorting network for n values: a fixed list of compare-exchange steps
// that sorts any input. Because the steps do not depend on the data, one
// network sorts many pixels at once, lane by lane.
#pragma once

#include <cstdint>
#include <vector>

namespace skyflat {

// After a comparator, value[lo] <= value[hi] (lo < hi).
struct Comparator {
  std::uint16_t lo;
  std::uint16_t hi;
};

// Batcher's odd-even merge sort for the next power of two at or above n,
// keeping only the comparators within 0..n-1. Dropping the others is the
// same as padding with +infinity: such a comparator would leave the padding
// where it is and the real value where it is.
std::vector<Comparator> sort_network(int n);

}  // namespace skyflat
