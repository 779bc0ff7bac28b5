#include "state/frame_stack.h"

#include <cassert>
#include <new>

namespace skyflat {

double* FrameStack::plane(int k) {
  assert(k >= 0 && k < plane_capacity);
  auto& slot = planes_[static_cast<std::size_t>(k)];
  if (!slot) {
    // calloc hands out zero pages lazily: a plane costs memory only where
    // it is written.
    auto* p = static_cast<double*>(std::calloc(image_cells, sizeof(double)));
    if (p == nullptr) throw std::bad_alloc();
    slot.reset(p);
  }
  return slot.get();
}

const double* FrameStack::written_plane(int k) const {
  assert(k >= 0 && k < plane_capacity);
  return planes_[static_cast<std::size_t>(k)].get();
}

double FrameStack::value(int x, int y, int k) const {
  assert(inside_capacity(x, y));
  const double* p = written_plane(k);
  return p == nullptr ? 0.0 : p[cell_offset(x, y)];
}

}  // namespace skyflat
