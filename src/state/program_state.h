// The one program-wide state record of the windows: the frame levels, the
// flat, the image being shown, the size and header of the last FITS file
// read, the value range and the display band. The windows fill it from what
// the core returns and read its fields by name.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "state/frame_limits.h"
#include "state/image.h"

namespace skyflat {

// Header card slots 1..header_card_capacity; slot 0 is never used.

// Frame level slots: frames 0..250.
inline constexpr int frame_capacity = 251;

// The frame_index value that selects the flat instead of a frame.
inline constexpr int flat_frame_index = 999;

// Size and header of the frames the last flat was made from, so that the
// flat is saved and shown with its own size even after another frame was
// read.
struct FlatOrigin {
  bool made = false;
  int width = 0;
  int height = 0;
  std::vector<std::string> header_cards;  // cards 1..END, END included
};

struct ProgramState {
  std::array<double, frame_capacity> frame_mean{};
  double mean_level = 0;
  Image sky_flat;
  Image display_image;
  int frame_index = 0;
  std::string file_name;
  std::array<std::string, header_card_capacity + 1> header_card;
  int header_card_count = 0;
  double bitpix = 0;
  double naxis1 = 0;
  double naxis2 = 0;
  double bzero = 0;
  double bscale = 0;
  double pixel_max = 0;
  double pixel_min = 0;
  double display_low = 0;
  double display_range = 0;
  std::string saved_directory;

  FlatOrigin flat_origin;
  // True while a combination runs: no other command may change the state.
  bool run_in_progress = false;
};

// The image size of the last file read, clipped to the arrays, so that no
// walk over naxis1 x naxis2 leaves them whatever a header said.
int walk_width(const ProgramState& state);
int walk_height(const ProgramState& state);

// The image that frame_index selects, as display_image holds it: the flat
// (999) at the flat's own size, any frame at the size of the last file read.
ImageView displayed_image(const ProgramState& state);

// The flat of the last combination at its own size.
ImageView flat_image(const ProgramState& state);

}  // namespace skyflat
