#include "fits/flat_header.h"

#include <array>
#include <optional>
#include <string_view>

#include "fits/fits_card_rules.h"
#include "fits/fits_header.h"

namespace skyflat {

namespace {

constexpr std::size_t value_end = 30;  // the fixed-format value ends in column 30

// The keywords a primary header must begin with, in their order.
constexpr std::array<std::string_view, 5> mandatory{"SIMPLE  ", "BITPIX  ", "NAXIS   ", "NAXIS1  ",
                                                    "NAXIS2  "};

int mandatory_index(std::string_view keyword) {
  for (std::size_t i = 0; i < mandatory.size(); ++i)
    if (keyword == mandatory[i]) return static_cast<int>(i);
  return -1;
}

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

// `card` with columns 9-30 holding "= " and `value` right-justified. The
// comment that follows is kept: columns 31-80 when they begin with a blank
// or "/", or the card's comment from its "/" when the old value ran on past
// column 30 (a free-format card). What stands there is blanked unless it
// is a comment (blanks, then "/" or nothing).
std::string fixed_value_card(const std::string& card, const std::string& value) {
  std::string out = card.substr(0, 8) + "= " + std::string(20 - value.size(), ' ') + value;
  const char next = card[value_end];
  if (next == ' ' || next == '/') {
    out += card.substr(value_end);
  } else {
    const std::size_t slash = card.find('/', 10);
    if (slash != std::string::npos) out += " " + card.substr(slash);
  }
  out.resize(card_length, ' ');
  const std::size_t first = out.find_first_not_of(' ', value_end);
  if (first != std::string::npos && out[first] != '/') out.replace(value_end, card_length - value_end, card_length - value_end, ' ');
  return out;
}

std::string mandatory_value(int index, int width, int height) {
  switch (index) {
    case 0: return "T";
    case 1: return "-32";
    case 2: return "2";
    case 3: return std::to_string(width);
    default: return std::to_string(height);
  }
}

// Bytes outside printable ASCII (32-126) become blanks.
void make_printable(std::string& card) {
  for (char& c : card)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = ' ';
}

// A card a FITS reader would refuse becomes a comment holding its text.
std::string as_comment(const std::string& card) {
  std::string out = "COMMENT " + card.substr(0, card_length - 8);
  return out;
}

}  // namespace

std::vector<std::string> flat_header_cards(const std::vector<std::string>& cards, int width,
                                           int height) {
  std::array<std::optional<std::string>, mandatory.size()> first;
  std::vector<std::string> rest;
  rest.reserve(cards.size());
  bool after_long_text = false;
  for (std::string card : cards) {
    card.resize(card_length, ' ');
    make_printable(card);
    const std::string_view keyword(card.data(), 8);
    if (keyword == "END     ") continue;  // one END, put at the end
    if (const int m = mandatory_index(keyword); m >= 0) {
      // The first of each goes to its place; later ones are dropped.
      if (!first[static_cast<std::size_t>(m)])
        first[static_cast<std::size_t>(m)] = fixed_value_card(card, mandatory_value(m, width, height));
      continue;
    }
    if (is_dropped(keyword)) {
      card.assign(card_length, ' ');
    } else if (!flat_card_acceptable(card, after_long_text)) {
      card = as_comment(card);
    }
    after_long_text = card_continues(card) || (after_long_text && card.substr(0, 8) == "CONTINUE" &&
                                               card_continues("CONTINUE= " + card.substr(10)));
    rest.push_back(std::move(card));
  }

  std::vector<std::string> out;
  out.reserve(rest.size() + mandatory.size() + 1);
  for (std::size_t i = 0; i < mandatory.size(); ++i) {
    std::string fresh(mandatory[i]);
    fresh.resize(card_length, ' ');
    out.push_back(first[i] ? std::move(*first[i])
                           : fixed_value_card(fresh, mandatory_value(static_cast<int>(i), width, height)));
  }
  for (auto& card : rest) out.push_back(std::move(card));
  std::string end = "END";
  end.resize(card_length, ' ');
  out.push_back(std::move(end));
  return out;
}

}  // namespace skyflat
