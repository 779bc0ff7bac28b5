// The binary digits of a number, and the 32-bit real built from them digit by
// digit. This is the plain, slow statement of the flat file's encoding; the
// writer uses fits_real_encode, which must give the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace skyflat {

// The binary digits of a non-negative finite `value`: the integer part, most
// significant digit first ("0" for 0), then, when there is a fractional part,
// "." and at most 100 fraction digits, cut off (not rounded) after the 100th.
// 6 -> "110", 6.75 -> "110.11", 0.5 -> "0.1", 0 -> "0". The integer part is
// converted exactly for every finite value, 2^31 and beyond included.
std::string binary_text_make(double value);

// The 32-bit real of a finite `value` built from binary_text_make's digits:
// sign digit, 8 exponent digits (exponent + 127), the 23 digits after the
// leading 1. A value with no 1 among its digits gives 0; an exponent above
// 127 gives the largest finite 32-bit real with the value's sign.
std::uint32_t fits_real_encode_by_digits(double value);

}  // namespace skyflat
