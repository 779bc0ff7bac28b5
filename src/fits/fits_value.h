// Numbers in FITS header cards: reading the value field (columns 10-30) and
// writing a number into a message.
#pragma once

#include <string>
#include <string_view>

namespace skyflat {

// Reads a number the way the header scan does: blanks, tabs and line feeds
// anywhere are ignored; then an optional sign, digits with an optional "."
// and fraction, an optional exponent (E or D, optional sign, digits).
// Reading stops at the first character that cannot continue the number; a
// field that begins with no number gives 0. The point is always ".".
// Magnitudes beyond the 64-bit range give +-infinity.
double fits_value_read(std::string_view field);

// A number as messages show it: one leading blank when not negative, "-"
// when negative, whole numbers without a decimal point (" 16", "-1").
std::string number_text(double value);

}  // namespace skyflat
