// The FITS header of a light frame: 80-character cards up to the END card,
// the five keywords the program reads, and the checks a frame must pass.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skyflat {

inline constexpr std::size_t card_length = 80;
inline constexpr std::size_t cards_per_block = 36;
inline constexpr std::size_t block_length = card_length * cards_per_block;  // 2880

// Whether a card ends the header: only the keyword END itself (END and five
// blanks in columns 1-8); ENDTIME, END-OBS and the like are ordinary cards.
bool fits_end_card(std::string_view card);

struct FitsHeader {
  std::vector<std::string> cards;  // card 1 first, the END card last
  double bitpix = -1;
  double naxis1 = -1;
  double naxis2 = -1;
  double bzero = 0;
  double bscale = 1;

  int card_count() const { return static_cast<int>(cards.size()); }
  // The data begin after the header's last whole block of 36 cards.
  std::size_t data_offset() const;
  // Bytes the data need: naxis1 x naxis2 pixels of 4 bytes.
  std::size_t data_length() const;
};

// Scans the cards of `file` up to END and reads BITPIX, NAXIS1, NAXIS2,
// BZERO and BSCALE from columns 10-30 (exact 8-character keywords, the last
// occurrence wins). Returns an empty string, or why the header is unusable:
// no END card, or more than `max_cards` cards up to END.
std::string fits_header_scan(std::span<const unsigned char> file, std::size_t max_cards,
                             FitsHeader& header);

// The header checks, in order; the message of the first that fails, or an
// empty string when the header describes a frame the program can read.
std::string fits_header_check(const FitsHeader& header);

// Whether a file of `file_size` bytes holds the data the header announces;
// an empty string, or the reason.
std::string fits_data_length_check(const FitsHeader& header, std::size_t file_size);

}  // namespace skyflat
