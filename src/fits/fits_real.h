// Encoding flat values as the big-endian 32-bit reals of the flat file.
//
// A value is truncated toward zero, not rounded: the 23 fraction bits are the
// first 23 binary digits after the leading 1 of the value's exact binary
// expansion, and no digit below 2^-100 is kept. Hence
//   1 -> 3F800000, 4/3 -> 3FAAAAAA (rounding would give 3FAAAAAB),
//   magnitudes below 2^-100 -> 00000000 (also when negative),
//   magnitudes of 2^128 and more, and infinities -> the largest finite
//   32-bit real with the value's sign (7F7FFFFF, FF7FFFFF),
//   NaN -> 7FC00000 (the quiet NaN that marks an undefined FITS pixel).
#pragma once

#include <cstdint>

namespace skyflat {

// The 32-bit pattern of `value`, computed from the bits of the 64-bit real.
std::uint32_t fits_real_encode(double value);

// Encodes `count` values into 4 * count bytes, most significant byte first.
void fits_row_encode(const double* values, int count, unsigned char* out);

}  // namespace skyflat
