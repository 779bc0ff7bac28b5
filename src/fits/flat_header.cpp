#include "fits/flat_header.h"

#include <array>
#include <string_view>

#include "fits/fits_header.h"

namespace skyflat {

namespace {

constexpr std::size_t value_end = 30;  // the fixed-format value ends in column 30

bool is_higher_axis(std::string_view keyword) {
  // "NAXISn" with n >= 3 written without leading zeros, then blanks.
  if (keyword.substr(0, 5) != "NAXIS" || keyword[5] < '1' || keyword[5] > '9') return false;
  std::size_t i = 5;
  int n = 0;
  for (; i < keyword.size() && keyword[i] >= '0' && keyword[i] <= '9'; ++i) n = n * 10 + (keyword[i] - '0');
  for (; i < keyword.size(); ++i)
    if (keyword[i] != ' ') return false;
  return n >= 3;
}

bool is_dropped(std::string_view keyword) {
  static constexpr std::array<std::string_view, 5> dropped{"BZERO   ", "BSCALE  ", "BLANK   ",
                                                           "CHECKSUM", "DATASUM "};
  for (auto k : dropped)
    if (keyword == k) return true;
  return is_higher_axis(keyword);
}

// `card` with columns 9-30 holding "= " and `value` right-justified.
std::string fixed_value_card(const std::string& card, long value) {
  std::string number = std::to_string(value);
  std::string out = card.substr(0, 8) + "= " + std::string(20 - number.size(), ' ') + number;
  const char next = card[value_end];
  if (next == ' ' || next == '/') {
    out += card.substr(value_end);
  } else {
    const std::size_t slash = card.find('/', 10);
    if (slash != std::string::npos) out += " " + card.substr(slash);
  }
  out.resize(card_length, ' ');
  return out;
}

}  // namespace

std::vector<std::string> flat_header_cards(const std::vector<std::string>& cards, int width,
                                           int height) {
  std::vector<std::string> out;
  out.reserve(cards.size());
  for (std::string card : cards) {
    card.resize(card_length, ' ');
    const std::string_view keyword(card.data(), 8);
    if (keyword == "BITPIX  ")
      card = fixed_value_card(card, -32);
    else if (keyword == "NAXIS   ")
      card = fixed_value_card(card, 2);
    else if (keyword == "NAXIS1  ")
      card = fixed_value_card(card, width);
    else if (keyword == "NAXIS2  ")
      card = fixed_value_card(card, height);
    else if (is_dropped(keyword))
      card.assign(card_length, ' ');
    out.push_back(std::move(card));
  }
  return out;
}

}  // namespace skyflat
