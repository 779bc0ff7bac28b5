// Recognising files the reader does not take, so that the message says what
// they are: a gzip file, a tile-compressed image, or an image in an
// extension behind an empty primary header.
#pragma once

#include <span>
#include <string>

#include "fits/fits_header.h"

namespace skyflat {

// Why `file` is not read, when it is compressed with gzip (it begins with
// the bytes 1F 8B); otherwise an empty string.
std::string gzip_reason(std::span<const unsigned char> file);

// A note to add to the message of a header check that failed, when the
// primary header `primary` has NAXIS = 0 and the next header is an
// extension: " (...)" saying that the image is in an extension, or that the
// file is tile-compressed (ZIMAGE = T); otherwise an empty string.
std::string extension_note(std::span<const unsigned char> file, const FitsHeader& primary);

}  // namespace skyflat
