// The grey picture of the display image as a QImage (8-bit grey), drawn
// straight into the image's memory.
#pragma once

#include <QImage>

#include "state/program_state.h"

namespace skyflat {

// The image frame_index selects, as display_image holds it (see
// displayed_image), in the band display_low / display_range; a null image
// when either size is 0.
QImage grey_image(const ProgramState& state);

}  // namespace skyflat
