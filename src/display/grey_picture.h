// The grey picture of display_image: one 8-bit level per pixel, the same for
// the image window and `skyflat preview`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "state/program_state.h"

namespace skyflat {

// The grey level of data value v in the band (low, range): v = low is black
// (0), low + range / 2 is 128, low + range and above is white (255).
// level = floor((v - low) / range * 256 + 0.5), clipped to 0..255 as a real
// so that values far outside the band never overflow.
std::uint8_t grey_level(double v, double low, double range);

// Draws the walked part of display_image (naxis1 x naxis2, clipped to the
// arrays) with display_low and display_range into `pixels`: row y starts at
// pixels + y * stride, pixel (0, 0) first. The buffer must hold
// walk_height rows of at least walk_width bytes.
void grey_picture_draw(const ProgramState& state, std::uint8_t* pixels, std::size_t stride);

// The same picture as a packed buffer of walk_width x walk_height bytes.
std::vector<std::uint8_t> grey_picture(const ProgramState& state);

}  // namespace skyflat
