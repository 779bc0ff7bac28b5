/*
 * Parses the header of a FITS file held in memory. fits_header_scan finds END, copies the cards up
 * to it, and reads five numeric keywords into FitsHeader through a table of member pointers.
 * fits_header_check then tests BITPIX and the two axes. fits_data_length_check compares
 * data_offset plus data_length with the file's size. The checks rely on the scan's defaults: -1
 * means a keyword was never read.
 */
#include "fits/fits_header.h"

#include <array>
#include <cmath>
#include <string_view>

#include "fits/fits_value.h"
#include "state/frame_limits.h"

namespace skyflat {

namespace {

struct Keyword {
  std::string_view name;  // all 8 characters, trailing blanks included
  // A member pointer lets one loop assign whichever of the five fields a card names.
  double FitsHeader::*field;
};

constexpr std::array<Keyword, 5> keywords{{
    {"BITPIX  ", &FitsHeader::bitpix},
    {"NAXIS1  ", &FitsHeader::naxis1},
    {"NAXIS2  ", &FitsHeader::naxis2},
    {"BZERO   ", &FitsHeader::bzero},
    {"BSCALE  ", &FitsHeader::bscale},
}};

// A size must be a whole number from 1 to the largest the arrays hold.
bool size_ok(double size, int largest) {
  // A NaN fails the first comparison, and 648.5 fails the floor test, as does 0 the lower bound.
  return size >= 1 && size <= largest && size == std::floor(size);
}

}  // namespace

bool fits_end_card(std::string_view card) { return card.substr(0, 8) == "END     "; }

std::size_t FitsHeader::data_offset() const {
  const std::size_t n = cards.size();
  // Rounds up to whole blocks: 37 cards take 2 blocks, so the offset is 5760, while 36 cards give
  // 2880.
  const std::size_t blocks = (n + cards_per_block - 1) / cards_per_block;
  return blocks * block_length;
}

std::size_t FitsHeader::data_length() const {
  // The conversion to size_t happens before the multiply, so 648 x 489 x 4 = 1267488 is computed
  // without int overflow.
  return static_cast<std::size_t>(naxis1) * static_cast<std::size_t>(naxis2) * 4;
}

std::string fits_header_scan(std::span<const unsigned char> file, std::size_t max_cards,
                             FitsHeader& header) {
  header = FitsHeader{};
  const std::size_t whole_cards = file.size() / card_length;
  std::size_t end_index = 0;  // 1-based index of the END card
  // Only whole cards are searched; a partial card at the end of the file is ignored.
  for (std::size_t i = 1; i <= whole_cards; ++i) {
    const auto* card = reinterpret_cast<const char*>(file.data() + (i - 1) * card_length);
    if (fits_end_card(std::string_view(card, 8))) {
      end_index = i;
      break;
    }
  }
  if (end_index == 0)
    return "header has no END card (" + std::to_string(whole_cards) + " whole cards in the file)";
  // This is tested before copying, so at most max_cards strings are ever built.
  if (end_index > max_cards)
    return "header has " + std::to_string(end_index) + " cards up to its END card; at most " +
           std::to_string(max_cards) + " are read";

  header.cards.reserve(end_index);
  for (std::size_t i = 0; i < end_index; ++i)
    header.cards.emplace_back(reinterpret_cast<const char*>(file.data() + i * card_length),
                              card_length);

  for (const auto& card : header.cards) {
    const std::string_view name(card.data(), 8);
    for (const auto& k : keywords)
      if (name == k.name) header.*k.field = fits_value_read(std::string_view(card).substr(9, 21));
  }
  return {};
}

std::string fits_header_check(const FitsHeader& h) {
  // -1 is the default left when no BITPIX card was read, so it gets the short message.
  if (h.bitpix == -1) return "BITPIX error";
  if (h.bitpix != -32) return "BITPIX error : BITPIX =" + number_text(h.bitpix);
  if (!size_ok(h.naxis1, max_frame_width)) return "NAXIS1 error : NAXIS1 =" + number_text(h.naxis1);
  if (!size_ok(h.naxis2, max_frame_height)) return "NAXIS2 error : NAXIS2 =" + number_text(h.naxis2);
  return {};
}

std::string fits_data_length_check(const FitsHeader& h, std::size_t file_size) {
  const std::size_t offset = h.data_offset();
  const std::size_t needed = h.data_length();
  // Clamps to 0 when the file ends inside the header, so the unsigned subtraction cannot wrap.
  const std::size_t present = file_size > offset ? file_size - offset : 0;
  // Bytes beyond the needed length are allowed.
  if (present >= needed) return {};
  return "data area too short: " + std::to_string(static_cast<int>(h.naxis1)) + " x " +
         std::to_string(static_cast<int>(h.naxis2)) + " pixels need " + std::to_string(needed) +
         " bytes from offset " + std::to_string(offset) + ", the file holds " + std::to_string(present);
}

}  // namespace skyflat
