// The grey picture of an image: one 8-bit level per pixel, the same for the
// image window and `skyflat preview`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/display_range_set.h"
#include "state/image.h"

namespace skyflat {

// The grey level of data value v in the band (low, range): v = low is black
// (0), low + range / 2 is 128, low + range and above is white (255).
// level = floor((v - low) / range * 256 + 0.5), clipped to 0..255 as a real
// so that values far outside the band never overflow.
std::uint8_t grey_level(double v, double low, double range);

// Draws `image` in `band` into `pixels`: row y starts at pixels + y *
// stride, pixel (0, 0) first. The buffer must hold image.height rows of at
// least image.width bytes.
void grey_picture_draw(const ImageView& image, const DisplayBand& band, std::uint8_t* pixels,
                       std::size_t stride);

// The same picture as a packed buffer of width x height bytes.
std::vector<std::uint8_t> grey_picture(const ImageView& image, const DisplayBand& band);

}  // namespace skyflat
