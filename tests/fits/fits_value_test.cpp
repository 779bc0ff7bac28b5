// Reading numbers from header value fields and writing numbers into messages.
#include <gtest/gtest.h>

#include <cmath>

#include "fits/fits_value.h"

namespace skyflat {
namespace {

TEST(FitsValueRead, ReadsTheFieldAsTheHeaderScanDoes) {
  struct Case {
    const char* field;
    double expected;
  } cases[] = {
      {"                 -32", -32},
      {"               -32.0", -32},
      {"              -3.2E1", -32},
      {"             -3.2D+1", -32},
      {"  6 4 8", 648},           // blanks anywhere are ignored
      {"\t48\n9", 489},           // tabs and line feeds too
      {"+12.5 / comment", 12.5},  // "/" stops the number
      {".5", 0.5},
      {"1.E2", 100},
      {"1E", 1},                  // an exponent without digits is not part of the number
      {"2.5e-1", 0.25},
      {"T", 0},                   // no number at the start gives 0
      {"", 0},
      {"-", 0},
      {".", 0},
      {"1,5", 1},                 // the point is always "."
      {"1e400", INFINITY},
      {"-1e400", -INFINITY},
      {"1e-400", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(fits_value_read(c.field), c.expected) << '"' << c.field << '"';
}

TEST(NumberText, BlankOrMinusThenDigits) {
  EXPECT_EQ(number_text(16), " 16");
  EXPECT_EQ(number_text(-1), "-1");
  EXPECT_EQ(number_text(-64), "-64");
  EXPECT_EQ(number_text(0), " 0");
  EXPECT_EQ(number_text(649), " 649");
  EXPECT_EQ(number_text(12.5), " 12.5");
  EXPECT_EQ(number_text(1e30), " 1E+30");
}

}  // namespace
}  // namespace skyflat
