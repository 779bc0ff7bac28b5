// Whether a header card may stand as it is in the primary header of a flat
// (an image of two axes): what astropy and fitsverify check of each card.
#pragma once

#include <string_view>

namespace skyflat {

// What a card's value field (columns 11-80 after "= ") holds.
enum class CardValue { none, text, logical, integer, real, complex, undefined, invalid };

// The kind of the value of a card with "= " in columns 9-10, read by the
// FITS rules: a quoted text ('' is a quote), T or F, an integer, a real
// (exponent E or D, upper case), a complex "(re, im)", or nothing; then
// blanks, optionally a "/" and a comment. Anything else is `invalid`.
// Cards without "= " give `none`.
CardValue card_value_kind(std::string_view card);

// An 80-character card of printable ASCII is acceptable when its keyword
// (columns 1-8) is made of A-Z, 0-9, "-" and "_", left-justified; its value
// (when it has "= " and is not commentary) is well formed; and it breaks
// none of the rules for reserved keywords in a primary image: the type of
// the value (texts, numbers, logicals, dates as yyyy-mm-dd[Thh:mm:ss[.s]]
// or dd/mm/yy), no table, extension or
// random-group keyword, no stray CONTINUE card. A HIERARCH card's value
// follows its first "=".
// `after_long_text` says whether the card before it has a text value
// ending in "&" (a CONTINUE card may follow only then).
bool flat_card_acceptable(std::string_view card, bool after_long_text);

// Whether the card's text value ends in "&" (the long-text convention).
bool card_continues(std::string_view card);

}  // namespace skyflat
