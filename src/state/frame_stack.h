// The stack of light frames: planes 0..250, each an image of the fixed
// capacity. The planes live in one reserved address range; a plane's pages
// take memory only once it is written, and until then it reads as 0, so a
// run of a few frames does not hold memory for 251.
#pragma once

#include <array>
#include <cstddef>

#include "state/image.h"

namespace skyflat {

inline constexpr int plane_capacity = 251;

class FrameStack {
 public:
  FrameStack();
  ~FrameStack();
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;

  // The plane for writing (all 0 until written). Different planes may be
  // asked for from different threads at the same time.
  double* plane(int k);
  // The plane for reading, or nullptr while it has never been written.
  const double* written_plane(int k) const;
  double value(int x, int y, int k) const;

 private:
  double* base_ = nullptr;
  std::size_t reserved_bytes_ = 0;
  std::array<bool, plane_capacity> written_{};
};

}  // namespace skyflat
