// What the fuzz targets check on every input. Each check runs an input
// through the code under test and returns an empty string, or the rule the
// result broke. The libFuzzer targets abort on a broken rule; the ordinary
// tests run the seed corpus and every past crash through the same checks.
#pragma once

#include <span>
#include <string>
#include <string_view>


namespace skyflat::fuzz {

// `file` as the bytes of a frame file: fits_frame_parse, and when it is
// accepted, the frame it gives against the file's own bytes.
std::string frame_bytes_check(std::span<const unsigned char> file);

// `field` as a value field: fits_value_read, then number_text of the value.
std::string value_field_check(std::string_view field);

}  // namespace skyflat::fuzz
