// Single header keywords of a frame read through CFITSIO, and the 8-bit
// image of a mask written through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "state/outcome.h"

namespace skyflat {

// EXPTIME of the image HDU the any-frame reader takes from `name`, or of
// the primary header when the image HDU lacks it; a failure naming the
// file when neither has it.
Outcome<double> exposure_time(const std::string& name);

// Writes width x height bytes (row after row, the first row at the
// bottom as FITS has it) as a BITPIX 8 image at `path`, replacing a file
// there, with the HISTORY line given.
Status byte_image_write(const std::string& path, long width, long height, const std::vector<std::uint8_t>& bytes,
                        const std::string& history);

}  // namespace skyflat
