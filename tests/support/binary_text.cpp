#include "support/binary_text.h"

#include <algorithm>
#include <cmath>

namespace skyflat {

namespace {

constexpr int max_fraction_digits = 100;
constexpr std::uint32_t largest_finite = 0x7F7FFFFF;

std::uint32_t digits_value(const std::string& digits) {
  std::uint32_t v = 0;
  for (char d : digits) v = (v << 1) | (d == '1' ? 1u : 0u);
  return v;
}

}  // namespace

std::string binary_text_make(double value) {
  double whole = std::floor(value);
  double fraction = value - whole;  // exact for a 64-bit real

  // Halving a whole 64-bit real and taking the remainder by 2 are exact.
  std::string text;
  do {
    text += std::fmod(whole, 2.0) == 0 ? '0' : '1';
    whole = std::floor(whole / 2);
  } while (whole != 0);
  std::reverse(text.begin(), text.end());

  if (fraction != 0) {
    text += '.';
    for (int n = 0; fraction != 0 && n < max_fraction_digits; ++n) {
      fraction *= 2;  // exact, as is dropping the integer part below
      const bool one = fraction >= 1;
      text += one ? '1' : '0';
      if (one) fraction -= 1;
    }
  }
  return text;
}

std::uint32_t fits_real_encode_by_digits(double value) {
  const char sign = value < 0 ? '1' : '0';
  std::string t = binary_text_make(std::fabs(value));
  if (t.find('.') == std::string::npos) t += ".0";

  const std::size_t point = t.find('.');
  const std::size_t lead = t.find('1');
  if (lead == std::string::npos) return 0;  // no digit 1: zero

  // The power of two of the leading 1.
  const long exponent = lead < point ? static_cast<long>(point - lead) - 1
                                     : -static_cast<long>(lead - point);
  if (exponent > 127) return (sign == '1' ? 0x80000000u : 0u) | largest_finite;

  std::string after_lead;
  for (std::size_t i = lead + 1; i < t.size(); ++i)
    if (t[i] != '.') after_lead += t[i];
  after_lead += std::string(23, '0');
  const std::string fraction = after_lead.substr(0, 23);

  std::string field = binary_text_make(static_cast<double>(exponent + 127));
  field.insert(0, 8 - field.size(), '0');

  return digits_value(std::string(1, sign) + field + fraction);
}

}  // namespace skyflat
