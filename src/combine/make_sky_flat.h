// The sky-flat combination: read every listed frame into its own plane,
// scale each frame to the mean of all frame levels ("pedestal
// processing"), then combine the frames pixel by pixel by median or
// average, add 1, and raise every value below 1 to 1.
#pragma once

#include <string>
#include <vector>

#include "state/failure.h"
#include "state/program_state.h"
#include "state/window_services.h"

namespace skyflat {

inline constexpr int median_mode = 0;   // average_mode 0: median
inline constexpr int average_mode_on = 1;  // average_mode 1: average

// The most frames one run combines (the light frame list's capacity).
inline constexpr int max_run_frames = 250;

// Int(last_frame / 2 + 0.5): the plane whose sorted value the median takes.
int median_position(int frame_count);

// The progress texts of the progress window.
std::string pedestal_file_text(int k);                  // "pedestal processing / file 12"
std::string percent_text(int x, int width);             // " 50 %"

// Runs the combination on `entries` (file paths, in list order). On
// success sky_flat and display_image hold the flat and flat_origin records
// the frames' size and header. When the list is empty or too long, a frame
// cannot be read or is rejected, the frames differ in size, or a frame's
// level is 0 or below, nothing is combined: sky_flat and display_image keep
// what they held, and the failures are returned for the caller to tell.
std::vector<Failure> make_sky_flat(ProgramState& state, const std::vector<std::string>& entries,
                                   int average_mode, WindowServices& services);

}  // namespace skyflat
