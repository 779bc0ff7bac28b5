#include "state/frame_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cassert>
#include <cstdint>
#include <new>

namespace skyflat {

namespace {

// Planes follow each other without gaps, so that large pages are filled by
// neighbouring planes and a stack of N planes holds about N planes of memory.
constexpr std::size_t plane_bytes = image_cells * sizeof(double);

// Asks for the pages of [p, p + bytes) in one call, which costs the kernel
// much less than a fault on each page as it is first written. Only advice:
// where it is not known the pages come on first use as usual.
void populate(void* p, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(p) / page * page;
  const auto last = (reinterpret_cast<std::uintptr_t>(p) + bytes + page - 1) / page * page;
  ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace

FrameStack::FrameStack() {
  reserved_bytes_ = plane_bytes * plane_capacity;
  // Anonymous pages read as 0 and take memory only when first touched.
  void* p = ::mmap(nullptr, reserved_bytes_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  base_ = static_cast<double*>(p);
}

FrameStack::~FrameStack() { ::munmap(base_, reserved_bytes_); }

double* FrameStack::plane(int k) {
  assert(k >= 0 && k < plane_capacity);
  double* p = base_ + static_cast<std::size_t>(k) * image_cells;
  if (!written_[static_cast<std::size_t>(k)]) {
    written_[static_cast<std::size_t>(k)] = true;
    populate(p, plane_bytes);
  }
  return p;
}

const double* FrameStack::written_plane(int k) const {
  assert(k >= 0 && k < plane_capacity);
  return written_[static_cast<std::size_t>(k)] ? base_ + static_cast<std::size_t>(k) * image_cells
                                               : nullptr;
}

double FrameStack::value(int x, int y, int k) const {
  assert(inside_capacity(x, y));
  const double* p = written_plane(k);
  return p == nullptr ? 0.0 : p[cell_offset(x, y)];
}

}  // namespace skyflat
