// A number in messages and HISTORY lines written beyond the design's own
// texts: printf's %g with `digits` significant digits (2.5, 1e+06).
#pragma once

#include <cstdio>
#include <string>

namespace skyflat {

inline std::string short_number(double v, int digits = 6) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", digits, v);
  return text;
}

}  // namespace skyflat
