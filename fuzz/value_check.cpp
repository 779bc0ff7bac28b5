#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fits/fits_value.h"
#include "fuzz_checks.h"

namespace skyflat::fuzz {

namespace {

bool is_ignored(char c) { return c == ' ' || c == '\t' || c == '\n'; }

std::string without_ignored(std::string_view field) {
  std::string out;
  for (char c : field)
    if (!is_ignored(c)) out += c;
  return out;
}

bool same_value(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// A second reading of the packed field by the C library (this process keeps
// the "C" locale): the field is cut at the first character that has no place
// in a decimal number, and a D exponent becomes E, so that strtod sees only
// the forms the header reader knows (no hex, no "inf", no "nan").
double c_library_reading(const std::string& packed) {
  std::string s;
  for (char c : packed) {
    if (c == 'D' || c == 'd') c = 'E';
    if (std::strchr("+-.0123456789Ee", c) == nullptr || c == '\0') break;
    s += c;
  }
  return std::strtod(s.c_str(), nullptr);
}

// number_text must show the value's sign as the rule says and read back as
// the value: exactly for whole numbers below 1e15, to 15 digits otherwise.
std::string number_text_rules(double v) {
  const std::string t = number_text(v);
  if (t.size() < 2) return "number text shorter than sign and one digit";
  if (t[0] != (v < 0 ? '-' : ' ')) return "number text starts with the wrong sign character";
  if (std::isinf(v)) return t.substr(1) == "Infinity" ? "" : "infinity not written as Infinity";
  const double back = std::strtod(t.c_str(), nullptr);
  const bool whole = v == std::floor(v) && std::fabs(v) < 1e15;
  if (whole) {
    if (t.find_first_of(".eE") != std::string::npos) return "whole number written with a point";
    if (back != v) return "whole number text does not read back exactly";
  } else if (std::fabs(back - v) > 1e-14 * std::fabs(v)) {
    return "number text does not read back to 15 digits";
  }
  return {};
}

}  // namespace

std::string value_field_check(std::string_view field) {
  const double v = fits_value_read(field);
  if (std::isnan(v)) return "value read as NaN";
  // Blanks, tabs and line feeds anywhere are ignored.
  const std::string packed = without_ignored(field);
  if (!same_value(fits_value_read(packed), v)) return "ignored characters changed the value";
  // A character that cannot continue a number ends it.
  if (!same_value(fits_value_read(std::string(field) + "x"), v)) return "a trailing letter changed the value";
  // A field that begins with no number gives 0; a number's sign is its own.
  if (!same_value(c_library_reading(packed), v)) return "value differs from the C library's reading";
  return number_text_rules(v);
}

}  // namespace skyflat::fuzz
