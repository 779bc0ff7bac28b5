#include "fits/fits_value.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace skyflat {

namespace {

bool is_ignored(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The longest prefix of `s` that forms a number; "D" exponents become "E".
std::string number_prefix(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) out += s[i++];
  bool mantissa_digits = false;
  while (i < s.size() && is_digit(s[i])) {
    out += s[i++];
    mantissa_digits = true;
  }
  if (i < s.size() && s[i] == '.') {
    out += s[i++];
    while (i < s.size() && is_digit(s[i])) {
      out += s[i++];
      mantissa_digits = true;
    }
  }
  if (!mantissa_digits) return {};
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) exponent += s[j++];
    bool exponent_digits = false;
    while (j < s.size() && is_digit(s[j])) {
      exponent += s[j++];
      exponent_digits = true;
    }
    if (exponent_digits) out += exponent;
  }
  return out;
}

}  // namespace

double fits_value_read(std::string_view field) {
  std::string packed;
  packed.reserve(field.size());
  for (char c : field)
    if (!is_ignored(c)) packed += c;

  std::string number = number_prefix(packed);
  if (number.empty()) return 0.0;

  const bool negative = number[0] == '-';
  const char* first = number.data() + ((number[0] == '+' || negative) ? 1 : 0);
  const char* last = number.data() + number.size();
  if (*first == '.' && first + 1 == last) return 0.0;  // a lone "."

  double magnitude = 0.0;
  auto [ptr, ec] = std::from_chars(first, last, magnitude, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value untouched here: tell overflow from underflow.
    const auto e = number.find('e');
    const bool tiny = e != std::string::npos && number.find('-', e) != std::string::npos;
    magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return 0.0;
  }
  return negative ? -magnitude : magnitude;
}

std::string number_text(double value) {
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : " Infinity";
  const char* sign = value < 0 ? "-" : " ";
  const double magnitude = std::fabs(value);
  char digits[64];
  if (magnitude == std::floor(magnitude) && magnitude < 1e15) {
    std::snprintf(digits, sizeof digits, "%.0f", magnitude);
  } else {
    // Up to 15 significant digits, the precision a 64-bit real holds.
    std::snprintf(digits, sizeof digits, "%.15G", magnitude);
  }
  return std::string(sign) + digits;
}

}  // namespace skyflat
