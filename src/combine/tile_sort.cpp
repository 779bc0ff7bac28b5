#include "combine/tile_sort.h"

#include <string_view>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define SKYFLAT_X86_DISPATCH 1
#endif

namespace skyflat {

namespace {

using Sorter = void (*)(std::span<const Comparator>, double*);

// A sorting kernel and the instruction set it needs.
struct Choice {
  Sorter sorter;
  const char* isa;
};

// Each comparator puts the smaller value of every lane into row lo and the
// larger into row hi. Values are never NaN, and equal values have equal
// bits, so min and max give exactly the exchange sort's order.

#ifdef SKYFLAT_X86_DISPATCH

// 64-byte vectors: in a function built for AVX-512 the compiler makes one
// vminpd and one vmaxpd of them.
typedef double Eight __attribute__((vector_size(64)));

__attribute__((target("avx512f"))) void sort_avx512(std::span<const Comparator> network,
                                                    double* tile) {
  for (const Comparator c : network) {
    auto* p = reinterpret_cast<Eight*>(tile + c.lo * tile_lanes);
    auto* q = reinterpret_cast<Eight*>(tile + c.hi * tile_lanes);
    const Eight a0 = p[0], b0 = q[0], a1 = p[1], b1 = q[1];
    p[0] = a0 < b0 ? a0 : b0;
    q[0] = a0 < b0 ? b0 : a0;
    p[1] = a1 < b1 ? a1 : b1;
    q[1] = a1 < b1 ? b1 : a1;
  }
}

__attribute__((target("avx2"))) void sort_avx2(std::span<const Comparator> network, double* tile) {
  for (const Comparator c : network) {
    double* p = tile + c.lo * tile_lanes;
    double* q = tile + c.hi * tile_lanes;
    for (int j = 0; j < tile_lanes; j += 4) {
      const __m256d a = _mm256_load_pd(p + j), b = _mm256_load_pd(q + j);
      _mm256_store_pd(p + j, _mm256_min_pd(a, b));
      _mm256_store_pd(q + j, _mm256_max_pd(a, b));
    }
  }
}

void sort_sse2(std::span<const Comparator> network, double* tile) {
  for (const Comparator c : network) {
    double* p = tile + c.lo * tile_lanes;
    double* q = tile + c.hi * tile_lanes;
    for (int j = 0; j < tile_lanes; j += 2) {
      const __m128d a = _mm_load_pd(p + j), b = _mm_load_pd(q + j);
      _mm_store_pd(p + j, _mm_min_pd(a, b));
      _mm_store_pd(q + j, _mm_max_pd(a, b));
    }
  }
}

// The kernels this processor can run, best first.
std::vector<Choice> usable() {
  __builtin_cpu_init();
  std::vector<Choice> kernels;
  if (__builtin_cpu_supports("avx512f")) kernels.push_back({sort_avx512, "avx512"});
  if (__builtin_cpu_supports("avx2")) kernels.push_back({sort_avx2, "avx2"});
  kernels.push_back({sort_sse2, "sse2"});
  return kernels;
}

#else

// Elsewhere (arm64 among others) the compiler maps these 16-byte vectors to
// the baseline vector unit.
typedef double Pair __attribute__((vector_size(16)));

void sort_generic(std::span<const Comparator> network, double* tile) {
  for (const Comparator c : network) {
    auto* p = reinterpret_cast<Pair*>(tile + c.lo * tile_lanes);
    auto* q = reinterpret_cast<Pair*>(tile + c.hi * tile_lanes);
    for (int j = 0; j < tile_lanes / 2; ++j) {
      const Pair a = p[j], b = q[j];
      p[j] = a < b ? a : b;
      q[j] = a < b ? b : a;
    }
  }
}

std::vector<Choice> usable() { return {{sort_generic, "generic"}}; }

#endif

const Choice& chosen() {
  static const Choice choice = usable().front();
  return choice;
}

}  // namespace

void tile_sort(std::span<const Comparator> network, double* tile) { chosen().sorter(network, tile); }

bool tile_sort_on(const char* isa, std::span<const Comparator> network, double* tile) {
  for (const Choice& c : usable())
    if (std::string_view(c.isa) == isa) {
      c.sorter(network, tile);
      return true;
    }
  return false;
}

const char* tile_sort_isa() { return chosen().isa; }

}  // namespace skyflat
