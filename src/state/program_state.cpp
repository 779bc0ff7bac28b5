/*
 * Derives the sizes used to walk and display images from the last header read and from the flat's
 * recorded origin.
 */
#include "state/program_state.h"

#include <algorithm>
#include <cmath>

namespace skyflat {

namespace {
int clip_extent(double size, int capacity) {
  if (!(size > 0)) return 0;  // also NaN
  // Zero, negative and NaN sizes give 0; fractional sizes are floored. For example, 700.7 with
  // capacity 649 gives 649, and 320.9 gives 320.
  return static_cast<int>(std::min(std::floor(size), static_cast<double>(capacity)));
}
}  // namespace

int walk_width(const ProgramState& state) { return clip_extent(state.naxis1, column_capacity); }
int walk_height(const ProgramState& state) { return clip_extent(state.naxis2, row_capacity); }

ImageView displayed_image(const ProgramState& state) {
  // The flat keeps the size it was made at, whatever size the last file read had.
  if (state.frame_index == flat_frame_index)
    return state.display_image.view(state.flat_origin.width, state.flat_origin.height);
  return state.display_image.view(walk_width(state), walk_height(state));
}

ImageView flat_image(const ProgramState& state) {
  return state.sky_flat.view(state.flat_origin.width, state.flat_origin.height);
}

}  // namespace skyflat
