// Small pieces of JSON output: quoted strings and numbers that read back
// exactly.
#pragma once

#include <string>

namespace skyflat {

std::string json_quoted(const std::string& text);
// 17 significant digits; null for values JSON cannot hold.
std::string json_number(double value);

}  // namespace skyflat
