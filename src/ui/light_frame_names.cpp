#include "ui/light_frame_names.h"

#include <cstddef>
#include <optional>

namespace skyflat {

namespace {

bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The byte at which the k-th character from the end (k = 1: the last one)
// starts, or nothing when the text is shorter.
std::optional<std::size_t> char_from_end(std::string_view text, int k) {
  std::size_t pos = text.size();
  for (int i = 0; i < k; ++i) {
    if (pos == 0) return std::nullopt;
    --pos;
    while (pos > 0 && continuation_byte(text[pos])) --pos;
  }
  return pos;
}

}  // namespace

bool light_frame_name_test(std::string_view name) {
  const auto fourth = char_from_end(name, 4);
  if (!fourth) return false;
  const auto third = char_from_end(name, 3);
  const char f = name[*third];
  return name[*fourth] == '.' && (f == 'F' || f == 'f');
}

int character_count(std::string_view text) {
  int n = 0;
  for (char c : text)
    if (!continuation_byte(c)) ++n;
  return n;
}

bool fourth_from_end_is_dot(std::string_view text) {
  const auto fourth = char_from_end(text, 4);
  return fourth && text[*fourth] == '.';
}

bool auto_add_extension_test(std::string_view name) {
  // The last three bytes are the last three characters whenever they can
  // match: a multi-byte character never ends in an ASCII byte.
  if (name.size() < 3) return false;
  const std::string_view last = name.substr(name.size() - 3);
  return last == "fit" || last == "FIT" || last == "fts" || last == "FTS";
}

}  // namespace skyflat
