#include "combine/sort_network.h"

namespace skyflat {

std::vector<Comparator> sort_network(int n) {
  std::vector<Comparator> network;
  int size = 1;
  while (size < n) size *= 2;
  // Knuth's iterative form: merges of runs of length p, steps of distance k.
  for (int p = 1; p < size; p *= 2)
    for (int k = p; k >= 1; k /= 2)
      for (int j = k % p; j + k < size; j += 2 * k)
        for (int i = 0; i < k && i + j + k < size; ++i) {
          const int lo = i + j;
          const int hi = i + j + k;
          if (lo / (2 * p) == hi / (2 * p) && hi < n)
            network.push_back({static_cast<std::uint16_t>(lo), static_cast<std::uint16_t>(hi)});
        }
  return network;
}

}  // namespace skyflat
