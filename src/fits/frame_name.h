// The stem of a frame's file name, for the files made beside or for it.
#pragma once

#include <string>

namespace skyflat {

// The file name of `name` without its folder, its HDU selector ("[2]",
// "[SCI]") and its FITS and compression suffixes (.fits, .fit, .fts in
// either case, .gz, .fz): "night/m31_001.fits.fz[1]" gives "m31_001".
std::string frame_stem(const std::string& name);

}  // namespace skyflat
