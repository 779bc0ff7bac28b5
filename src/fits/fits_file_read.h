// Reading a FITS light frame (BITPIX -32, at most 648 x 489): its header,
// its level (the mean of its pixels), its value range and, when asked, its
// pixels. Only the header records up to END and the data the header
// announces are read.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "fits/fits_header.h"
#include "fits/frame_file.h"
#include "state/image.h"
#include "state/outcome.h"

namespace skyflat {

// A frame as the reader returns it.
struct Frame {
  FitsHeader header;
  double mean = 0;             // the pixel sum divided by naxis1, then by naxis2
  double pixel_min = 1000000;  // the scan starts from 1000000 ...
  double pixel_max = 0;        // ... and from 0
  std::vector<double> pixels;  // naxis1 x naxis2, row after row, when asked for

  int width() const { return static_cast<int>(header.naxis1); }
  int height() const { return static_cast<int>(header.naxis2); }
  ImageView view() const { return packed_view(pixels, width(), height()); }
};

enum class FramePixels { keep, drop };

// Reads the frame file `path`. A file that cannot be read or is rejected
// gives the failure with the path and the reason (the header messages are
// the reader's own: "BITPIX error : BITPIX = 16", ...).
Outcome<Frame> fits_file_read(const std::string& path, FramePixels pixels = FramePixels::keep);

// Reads and checks the data of an opened frame file through `buffer`
// (resized to the data's length, its capacity kept between calls): no pixel
// may be NaN or infinity. Gives the frame without its pixels unless asked.
Outcome<Frame> fits_frame_scan(const FrameFile& file, std::vector<unsigned char>& buffer,
                               FramePixels pixels);

// The same checks on a whole frame file held in memory, named `name` in a
// failure.
Outcome<Frame> fits_frame_parse(std::span<const unsigned char> file, const std::string& name = {});

}  // namespace skyflat
