// Choosing the grey band of an image: which data values are spread over the
// 256 grey levels of the image window.
#pragma once

#include "state/program_state.h"

namespace skyflat {

// Chooses display_low (drawn black) and display_range (the span up to
// white) for the image that frame_index selects (999: sky_flat, else that
// plane of frame_stack), from a 301-bin histogram between pixel_min and
// pixel_max over naxis1 x naxis2 (clipped to the arrays).
//
// The fullest bin (the lowest of equals) is the sky background; the
// histogram is smoothed over five bins and searched outward from it, on
// each side, for the first bin below a tenth of the peak. Those two bins'
// data values, rounded half up, give the band. A search that finds nothing
// leaves its value as it was, and a range of 0 or less becomes 1.
//
// An image with pixel_max equal to pixel_min (all pixels one value, e.g. a
// flat before any combination) has no histogram: its band is black at that
// value, rounded half up, and a range of 1.
//
// The busy pointer is the caller's affair.
void display_range_set(ProgramState& state);

}  // namespace skyflat
