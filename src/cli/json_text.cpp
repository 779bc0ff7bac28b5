/*
 * Text pieces for the JSON that info prints: quoted strings with their escapes, and numbers.
 */
#include "cli/json_text.h"

#include <cmath>
#include <cstdio>

namespace skyflat {

std::string json_quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string json_number(double value) {
  if (!std::isfinite(value)) return "null";
  char buf[40];
  // 17 significant digits let any double read back as the same value.
  std::snprintf(buf, sizeof buf, "%.17g", value);
  return buf;
}

}  // namespace skyflat
