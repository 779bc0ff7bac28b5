// The header of the flat file: the cards of the frames the flat was made
// from, made to describe the data that follow them.
#pragma once

#include <string>
#include <vector>

namespace skyflat {

// The cards of `cards` (card 1 first, END last) in the same order, each 80
// characters, with
// - BITPIX, NAXIS, NAXIS1 and NAXIS2 rewritten in fixed format (keyword,
//   "= ", value right-justified to column 30) with -32, 2, width and height;
//   columns 31-80 are kept. Where the old value ran on past column 30 (a
//   free-format card), columns 31-80 would read as part of the new value, so
//   the card's comment from its "/" is put there instead; text there that is
//   no comment is blanked;
// - NAXISn for n >= 3, BZERO, BSCALE, BLANK, CHECKSUM and DATASUM replaced by
//   blank cards, so that no reader scales the values or expects more planes;
// - every other card unchanged.
// Keywords are matched on columns 1-8 exactly, as the reader does.
// Whatever the cards were, the result is a valid primary header: SIMPLE =
// T, BITPIX, NAXIS, NAXIS1 and NAXIS2 are the first five cards in that order
// (moved there, or made when missing; later cards of these keywords are
// left out), bytes outside printable ASCII (32-126) become blanks, a card a
// FITS reader would refuse (see flat_card_acceptable) becomes a COMMENT card
// holding its first 72 characters, and there is exactly one END card, the
// last, blank after its keyword. Cards that were valid already in the
// usual order come out exactly as described first.
std::vector<std::string> flat_header_cards(const std::vector<std::string>& cards, int width,
                                           int height);

}  // namespace skyflat
