// The stack of light frames: planes 0..250, each an image of the fixed
// capacity. A plane is allocated when it is first written; until then it
// reads as 0, so a run of a few frames does not hold memory for 251.
#pragma once

#include <array>
#include <cstdlib>
#include <memory>

#include "state/image.h"

namespace skyflat {

inline constexpr int plane_capacity = 251;

class FrameStack {
 public:
  // The plane for writing; allocated (all 0) on first use.
  double* plane(int k);
  // The plane for reading, or nullptr while it has never been written.
  const double* written_plane(int k) const;
  double value(int x, int y, int k) const;

 private:
  struct FreeDeleter {
    void operator()(double* p) const { std::free(p); }
  };
  std::array<std::unique_ptr<double, FreeDeleter>, plane_capacity> planes_;
};

}  // namespace skyflat
