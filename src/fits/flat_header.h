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
//   the card's comment from its "/" is put there instead;
// - NAXISn for n >= 3, BZERO, BSCALE, BLANK, CHECKSUM and DATASUM replaced by
//   blank cards, so that no reader scales the values or expects more planes;
// - every other card unchanged.
// Keywords are matched on columns 1-8 exactly, as the reader does.
std::vector<std::string> flat_header_cards(const std::vector<std::string>& cards, int width,
                                           int height);

}  // namespace skyflat
