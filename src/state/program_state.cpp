#include "state/program_state.h"

#include <algorithm>
#include <cmath>

namespace skyflat {

namespace {
int clip_extent(double size, int capacity) {
  if (!(size > 0)) return 0;  // also NaN
  return static_cast<int>(std::min(std::floor(size), static_cast<double>(capacity)));
}
}  // namespace

int walk_width(const ProgramState& state) { return clip_extent(state.naxis1, column_capacity); }
int walk_height(const ProgramState& state) { return clip_extent(state.naxis2, row_capacity); }

}  // namespace skyflat
