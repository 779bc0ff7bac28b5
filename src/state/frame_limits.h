// The frames the program reads: at most 648 x 489 pixels, at most 1000
// header cards up to END.
#pragma once

#include "state/image.h"

namespace skyflat {

inline constexpr int max_frame_width = column_capacity - 1;  // 648
inline constexpr int max_frame_height = row_capacity - 1;    // 489
inline constexpr int header_card_capacity = 1000;

}  // namespace skyflat
