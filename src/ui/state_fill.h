// The windows' state record filled from what the core returns, field by
// field, so that every command reads them by name.
#pragma once

#include "combine/make_sky_flat.h"
#include "fits/fits_file_read.h"
#include "state/program_state.h"

namespace skyflat {

// A frame read into slot `slot`: the header cards and keyword values,
// naxis1 and naxis2, frame_mean(slot), pixel_min and pixel_max. Its pixels,
// when it has them, go to display_image.
void frame_store(ProgramState& state, const Frame& frame, int slot);

// A combination's result: each frame's level, mean_level, the
// last frame as the reader leaves it, frame_index = N, the flat in sky_flat
// and display_image, and the flat's own size and header in flat_origin.
void flat_store(ProgramState& state, const SkyFlat& flat);

}  // namespace skyflat
