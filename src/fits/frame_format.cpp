#include "fits/frame_format.h"

#include <string_view>

#include "fits/fits_value.h"

namespace skyflat {

namespace {

// The value field (columns 11-80) of the last card whose keyword is `name`
// (8 characters), or an empty view.
std::string_view card_value(std::span<const std::string> cards, std::string_view name) {
  std::string_view value;
  for (const auto& card : cards)
    if (std::string_view(card).substr(0, 8) == name && card.size() >= 10 && card.substr(8, 2) == "= ")
      value = std::string_view(card).substr(10);
  return value;
}

// The text between the quotes of a string value, trailing blanks dropped.
std::string_view quoted(std::string_view value) {
  const std::size_t open = value.find('\'');
  if (open == std::string_view::npos) return {};
  const std::size_t close = value.find('\'', open + 1);
  if (close == std::string_view::npos) return {};
  std::string_view text = value.substr(open + 1, close - open - 1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool is_true(std::string_view value) {
  const std::size_t first = value.find_first_not_of(' ');
  return first != std::string_view::npos && value[first] == 'T';
}

}  // namespace

std::string gzip_reason(std::span<const unsigned char> file) {
  if (file.size() >= 2 && file[0] == 0x1F && file[1] == 0x8B)
    return "the file is compressed (gzip); skyflat reads compressed frames with --any-frame";
  return {};
}

std::string extension_note(std::span<const unsigned char> file, const FitsHeader& primary) {
  const std::string_view naxis = card_value(primary.cards, "NAXIS   ");
  if (naxis.empty() || fits_value_read(naxis.substr(0, 20)) != 0) return {};

  // With NAXIS = 0 the primary header has no data: the next header follows.
  FitsHeader next;
  const std::size_t at = primary.data_offset();
  if (at >= file.size() || !fits_header_scan(file.subspan(at), 1000, next).empty()) return {};
  if (next.cards.empty() || std::string_view(next.cards.front()).substr(0, 8) != "XTENSION") return {};
  if (is_true(card_value(next.cards, "ZIMAGE  ")))
    return " (the primary header has NAXIS = 0 and the image is tile-compressed in an extension; "
           "skyflat reads compressed frames with --any-frame)";
  return " (the primary header has NAXIS = 0 and the image is in an extension (XTENSION = '" +
         std::string(quoted(card_value(next.cards, "XTENSION"))) +
         "'); skyflat reads images in extensions with --any-frame)";
}

}  // namespace skyflat
