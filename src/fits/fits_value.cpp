#include "fits/fits_value.h"

#include <algorithm>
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

// The power of ten of the first significant digit of a number_prefix()
// result (digits, point, "e" exponent), saturated far beyond the 64-bit
// range: above 0 for a number too large for a double, below for one too
// small. A long run of digits counts, not only the exponent's sign.
long long decimal_power(const std::string& number) {
  constexpr long long limit = 1'000'000'000;
  const std::size_t e = number.find('e');
  const std::string mantissa = number.substr(0, e);
  long long exponent = 0;
  if (e != std::string::npos) {
    std::size_t i = e + 1;
    const bool minus = i < number.size() && number[i] == '-';
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
    for (; i < number.size(); ++i) exponent = std::min(limit, exponent * 10 + (number[i] - '0'));
    if (minus) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string::npos) return -limit;  // all zeros: never out of range
  const long long position = first < point ? static_cast<long long>(point - first) - 1
                                           : -static_cast<long long>(first - point);
  return position + exponent;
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
    magnitude = decimal_power(number) > 0 ? std::numeric_limits<double>::infinity() : 0.0;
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
