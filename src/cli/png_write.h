// Writing an 8-bit greyscale PNG file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/failure.h"

namespace skyflat {

// Writes width x height packed grey pixels (row 0 first) to `path`; gives
// the failure when the file cannot be written.
std::optional<Failure> png_grey_write(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                      int width, int height);

}  // namespace skyflat
