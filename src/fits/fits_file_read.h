// Reading a FITS light frame (BITPIX -32, at most 648 x 489) into the
// program state. A frame is parsed and checked in working storage first;
// only a frame that passes every check changes the state.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fits/fits_header.h"
#include "fits/fits_pixels.h"
#include "state/failure.h"
#include "state/program_state.h"

namespace skyflat {

// Parses and checks a whole frame file held in memory: the header scan and
// checks, a data area long enough for naxis1 x naxis2 pixels, and no pixel
// that is NaN or infinity. Returns an empty string or the reason.
std::string fits_frame_parse(std::span<const unsigned char> file, FitsHeader& header);

// Stores a parsed frame: its header cards and keyword values, its pixels
// into plane `plane` (and into display_image when asked), frame_mean(plane)
// (the sum divided by naxis1, then by naxis2), pixel_min and pixel_max.
void fits_frame_store(ProgramState& state, const FitsHeader& header, const unsigned char* data,
                      int plane, bool copy_to_display);

// What fits_frame_store leaves besides the pixels, for a reader that
// decodes the pixels (fits_pixels_store) on another thread: the header
// cards and keyword values, frame_mean(plane) from the pixel sum,
// pixel_min and pixel_max.
void fits_frame_facts_store(ProgramState& state, const FitsHeader& header, const PixelStats& stats,
                            int plane);

// Reads the frame file `path` into plane state.frame_index and, unless the
// caller says otherwise, into display_image. A file that cannot be read or
// is rejected leaves the state as it was and gives the failure.
std::optional<Failure> fits_file_read(ProgramState& state, const std::string& path,
                                      bool copy_to_display = true);

}  // namespace skyflat
