// The 32-bit reals of the flat file: truncation toward zero, the limits at
// 2^-100 and at the largest finite 32-bit real, and agreement of the fast
// encoder with the digit-by-digit conversion and with the processor's own
// round-toward-zero conversion.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/binary_text.h"
#include "fits/fits_real.h"

namespace skyflat {
namespace {

struct Encoding {
  const char* what;
  double value;
  std::uint32_t word;
};

// 2^k as a 64-bit real.
double two_to(int k) { return std::ldexp(1.0, k); }

TEST(FitsRealEncode, GivesTheTruncatedPatternOfEveryValueInTheTable) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Encoding> table = {
      {"1", 1.0, 0x3F800000},
      {"1.5", 1.5, 0x3FC00000},
      {"2", 2.0, 0x40000000},
      {"-2.5", -2.5, 0xC0200000},
      {"1000.5", 1000.5, 0x447A2000},
      {"4/3 (rounding would give ...AB)", 4.0 / 3.0, 0x3FAAAAAA},
      {"0.1 (rounding would give ...CD)", 0.1, 0x3DCCCCCC},
      {"-0.1", -0.1, 0xBDCCCCCC},
      {"0", 0.0, 0x00000000},
      {"-0", -0.0, 0x00000000},
      // powers of two
      {"2^-1", 0.5, 0x3F000000},
      {"2^10", 1024.0, 0x44800000},
      {"-2^20", -two_to(20), 0xC9800000},
      {"2^31", two_to(31), 0x4F000000},
      {"2^127", two_to(127), 0x7F000000},
      // around 2^31, where a 32-bit integer part no longer holds the value
      {"2^31 - 1", 2147483647.0, 0x4EFFFFFF},
      {"-(2^31 - 1)", -2147483647.0, 0xCEFFFFFF},
      {"2^31 + 0.5", 2147483648.5, 0x4F000000},
      {"2^31 + 2^8", 2147483904.0, 0x4F000001},
      {"2^32 - 1", 4294967295.0, 0x4F7FFFFF},
      // around 2^-100, the last binary digit kept
      {"2^-100", two_to(-100), 0x0D800000},
      {"1.5 x 2^-100: the 2^-101 digit is cut", 1.5 * two_to(-100), 0x0D800000},
      {"just below 2^-100", std::nextafter(two_to(-100), 0.0), 0x00000000},
      {"2^-101", two_to(-101), 0x00000000},
      {"-2^-101: zero without sign", -two_to(-101), 0x00000000},
      {"-2^-100", -two_to(-100), 0x8D800000},
      {"(1 + 2^-23) x 2^-77: last digit at 2^-100", (1 + two_to(-23)) * two_to(-77), 0x19000001},
      {"(1 + 2^-23) x 2^-78: last digit below 2^-100", (1 + two_to(-23)) * two_to(-78), 0x18800000},
      {"(1 + 2^-22) x 2^-78", (1 + two_to(-22)) * two_to(-78), 0x18800002},
      // the top of the range
      {"largest finite 32-bit real", std::numeric_limits<float>::max(), 0x7F7FFFFF},
      {"just below 2^128", std::nextafter(two_to(128), 0.0), 0x7F7FFFFF},
      {"2^128", two_to(128), 0x7F7FFFFF},
      {"-1e300", -1e300, 0xFF7FFFFF},
      {"infinity", inf, 0x7F7FFFFF},
      {"-infinity", -inf, 0xFF7FFFFF},
      {"NaN", std::numeric_limits<double>::quiet_NaN(), 0x7FC00000},
  };
  for (const auto& e : table) {
    EXPECT_EQ(fits_real_encode(e.value), e.word) << e.what << std::hex << " got "
                                                 << fits_real_encode(e.value);
    if (std::isfinite(e.value)) {
      EXPECT_EQ(fits_real_encode_by_digits(e.value), e.word) << "by digits: " << e.what;
    }
  }
}

TEST(FitsRowEncode, WritesEachValueMostSignificantByteFirst) {
  const double values[] = {1.0, -2.5, 1000.5};
  unsigned char out[12];
  fits_row_encode(values, 3, out);
  const unsigned char expected[12] = {0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20,
                                      0x00, 0x00, 0x44, 0x7A, 0x20, 0x00};
  EXPECT_EQ(std::vector<unsigned char>(out, out + 12), std::vector<unsigned char>(expected, expected + 12));
}

TEST(BinaryTextMake, WritesTheBinaryDigits) {
  struct Case {
    double value;
    std::string text;
  };
  const std::vector<Case> table = {
      {6.0, "110"},
      {6.75, "110.11"},
      {0.5, "0.1"},
      {0.0, "0"},
      {1.0, "1"},
      {two_to(31), "1" + std::string(31, '0')},
      {two_to(40) + 1, "1" + std::string(39, '0') + "1"},
      // the nearest 64-bit real to 1/3 has 27 pairs "01"; then the fraction is 0
      {1.0 / 3.0, "0." + [] { std::string s; for (int i = 0; i < 27; ++i) s += "01"; return s; }()},
      {two_to(-100), "0." + std::string(99, '0') + "1"},
      // at most 100 fraction digits: the 2^-110 digit is cut off
      {two_to(-60) + two_to(-110), "0." + std::string(59, '0') + "1" + std::string(40, '0')},
      {two_to(-101), "0." + std::string(100, '0')},
  };
  for (const auto& c : table) EXPECT_EQ(binary_text_make(c.value), c.text) << c.value;
}

// Values where truncation, the 2^-100 limit and the range limits show.
std::vector<double> values_to_compare() {
  std::vector<double> values;
  std::mt19937_64 rng(20261212);
  std::uniform_int_distribution<int> exponent(-110, 140);
  std::uniform_int_distribution<std::uint64_t> any;
  for (int i = 0; i < 60000; ++i) {
    const double mantissa = 1.0 + static_cast<double>(any(rng) >> 12) * two_to(-52);
    const double v = std::ldexp(mantissa, exponent(rng));
    values.push_back(i % 2 ? -v : v);
  }
  // any bit pattern of a finite 64-bit real
  for (int i = 0; i < 2000; ++i) {
    const double v = std::bit_cast<double>(any(rng));
    if (std::isfinite(v)) values.push_back(v);
  }
  // every power of two of the range, and its neighbours
  for (int k = -105; k <= 130; ++k)
    for (double v : {two_to(k), std::nextafter(two_to(k), 0.0), std::nextafter(two_to(k), 1e300)}) {
      values.push_back(v);
      values.push_back(-v);
    }
  // values on and next to the 32-bit grid, as a flat holds them
  std::uniform_real_distribution<double> flat(1.0, 65536.0);
  for (int i = 0; i < 20000; ++i) {
    const double f = static_cast<float>(flat(rng));
    values.insert(values.end(), {f, std::nextafter(f, 0.0), std::nextafter(f, 1e9)});
  }
  return values;
}

TEST(FitsRealEncode, AgreesWithTheDigitConversionOnManyValues) {
  int differences = 0;
  for (double v : values_to_compare()) {
    if (fits_real_encode(v) != fits_real_encode_by_digits(v) && ++differences <= 10)
      ADD_FAILURE() << std::hexfloat << v << std::hex << ": fast " << fits_real_encode(v)
                    << ", by digits " << fits_real_encode_by_digits(v);
  }
  EXPECT_EQ(differences, 0);
}

// Restores the rounding mode on every path.
class RoundingMode {
 public:
  explicit RoundingMode(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~RoundingMode() { std::fesetround(saved_); }

 private:
  int saved_;
};

TEST(FitsRealEncode, AgreesWithTheProcessorsRoundTowardZeroConversion) {
  // Above 2^-77 every digit kept lies above 2^-100, so the file's rule is
  // plain truncation to 24 significant digits.
  std::vector<double> values;
  for (double v : values_to_compare())
    if (std::fabs(v) >= two_to(-77) && std::fabs(v) < two_to(128)) values.push_back(v);
  ASSERT_GT(values.size(), 50000u);

  std::vector<std::uint32_t> processor(values.size());
  {
    RoundingMode toward_zero(FE_TOWARDZERO);
    for (std::size_t i = 0; i < values.size(); ++i) {
      volatile double v = values[i];
      volatile float f = static_cast<float>(v);
      processor[i] = std::bit_cast<std::uint32_t>(static_cast<float>(f));
    }
  }
  int differences = 0;
  for (std::size_t i = 0; i < values.size(); ++i)
    if (fits_real_encode(values[i]) != processor[i] && ++differences <= 10)
      ADD_FAILURE() << std::hexfloat << values[i] << std::hex << ": encoded "
                    << fits_real_encode(values[i]) << ", processor " << processor[i];
  EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace skyflat
