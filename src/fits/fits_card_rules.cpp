/*
 * Classifies the value of an 80-column FITS header card and decides whether a card may stand in a
 * flat primary-image header. card_value_kind reads the value after "= " in columns 9-10 as text,
 * logical, integer, real or complex, or marks it undefined, missing or invalid.
 * flat_card_acceptable checks the keyword's characters and handles CONTINUE, HIERARCH and
 * commentary cards. It then applies the DATE rule, or the rule of the reserved-table entry that
 * matches the keyword's stem and trailing number. Keywords that are not reserved pass whenever
 * their value parses.
 */
#include "fits/fits_card_rules.h"

#include <array>
#include <string>

namespace skyflat {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Skips blanks from `i`; true when the rest is empty or a comment.
bool only_comment_after(std::string_view s, std::size_t i) {
  while (i < s.size() && s[i] == ' ') ++i;
  // For example, "  / note" is true and " x" is false.
  return i == s.size() || s[i] == '/';
}

// Returns the index of the first non-digit at or after `i`.
std::size_t digits(std::string_view s, std::size_t i) {
  while (i < s.size() && is_digit(s[i])) ++i;
  return i;
}

// Length of a FITS integer or real at the start of `s` (0 when none), and
// whether it has a point or an exponent.
std::size_t number_length(std::string_view s, bool& is_real) {
  // For example, "-1.5E+3" has length 7 and is real, "12" is an integer of length 2, and "1D5" is
  // real. Both "." and "1E" give 0.
  std::size_t i = 0;
  is_real = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t int_end = digits(s, i);
  std::size_t end = int_end;
  bool any_digit = int_end > i;
  if (end < s.size() && s[end] == '.') {
    is_real = true;
    const std::size_t frac_end = digits(s, end + 1);
    any_digit = any_digit || frac_end > end + 1;
    end = frac_end;
  }
  // A sign or a point with no digit is not a number.
  if (!any_digit) return 0;
  if (end < s.size() && (s[end] == 'E' || s[end] == 'D')) {
    std::size_t e = end + 1;
    if (e < s.size() && (s[e] == '+' || s[e] == '-')) ++e;
    const std::size_t e_end = digits(s, e);
    if (e_end == e) return 0;
    is_real = true;
    end = e_end;
  }
  return end;
}

// The text between the quotes of a text value ('' read as one quote),
// without trailing blanks; only for cards of kind `text`.
std::string text_value(std::string_view card) {
  std::string out;
  // The search starts at column 11; `text` kind guarantees a quote there. For example, 'O''Brien
  // ' gives O'Brien.
  std::size_t i = card.find('\'', 10) + 1;
  for (; i < card.size(); ++i) {
    if (card[i] == '\'') {
      if (i + 1 < card.size() && card[i + 1] == '\'') {
        out += '\'';
        ++i;
        continue;
      }
      break;
    }
    out += card[i];
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A keyword may hold only uppercase letters, digits, '-' and '_', with blanks only at its end: "AB
// CD   " and "date    " both fail.
bool keyword_well_formed(std::string_view keyword) {
  bool blank_seen = false;
  for (char c : keyword) {
    if (c == ' ') {
      blank_seen = true;
      continue;
    }
    const bool allowed = (c >= 'A' && c <= 'Z') || is_digit(c) || c == '-' || c == '_';
    if (!allowed || blank_seen) return false;
  }
  return true;
}

// Keywords are compared in their 8-column padded form; the all-blank keyword counts as commentary.
bool is_commentary(std::string_view keyword) {
  return keyword == "COMMENT " || keyword == "HISTORY " || keyword == "        ";
}

// The keyword without its trailing blanks, split into a stem and the
// number that ends it ("CRPIX12" is "CRPIX" and 12; no number gives -1).
struct Name {
  std::string_view stem;
  int number = -1;
};

// "NAXIS" gives -1, and a keyword made only of digits stays whole with -1, since end reaches 0.
Name split_name(std::string_view keyword) {
  while (!keyword.empty() && keyword.back() == ' ') keyword.remove_suffix(1);
  std::size_t end = keyword.size();
  while (end > 0 && is_digit(keyword[end - 1])) --end;
  if (end == keyword.size() || end == 0) return {keyword, -1};
  int n = 0;
  for (std::size_t i = end; i < keyword.size(); ++i) n = n * 10 + (keyword[i] - '0');
  return {keyword.substr(0, end), n};
}

// not_true refuses only a logical T; not_in_image refuses every card with that keyword.
enum class Rule { text, number, integer, logical, date, not_true, not_in_image };

struct Reserved {
  std::string_view stem;
  bool numbered;  // the stem is followed by an axis or column number
  Rule rule;
};

// Reserved keywords with a rule in a primary image.
constexpr std::array<Reserved, 72> reserved{{
    {"EXTEND", false, Rule::logical},     {"BLOCKED", false, Rule::logical},
    {"BUNIT", false, Rule::text},         {"EXTNAME", false, Rule::text},
    {"ORIGIN", false, Rule::text},        {"AUTHOR", false, Rule::text},
    {"CREATOR", false, Rule::text},       {"REFERENC", false, Rule::text},
    {"TELESCOP", false, Rule::text},      {"INSTRUME", false, Rule::text},
    {"OBSERVER", false, Rule::text},      {"OBJECT", false, Rule::text},
    {"EXTVER", false, Rule::integer},     {"EXTLEVEL", false, Rule::integer},
    {"WCSAXES", false, Rule::integer},    {"DATAMAX", false, Rule::number},
    {"DATAMIN", false, Rule::number},     {"EQUINOX", false, Rule::number},
    {"EPOCH", false, Rule::number},       {"MJD-OBS", false, Rule::number},
    {"MJD-AVG", false, Rule::number},     {"RESTFRQ", false, Rule::number},
    {"RESTFREQ", false, Rule::number},    {"RESTWAV", false, Rule::number},
    {"OBSGEO-X", false, Rule::number},    {"OBSGEO-Y", false, Rule::number},
    {"OBSGEO-Z", false, Rule::number},    {"VELOSYS", false, Rule::number},
    {"ZSOURCE", false, Rule::number},     {"VELANGL", false, Rule::number},
    {"LONPOLE", false, Rule::number},     {"LATPOLE", false, Rule::number},
    {"RADESYS", false, Rule::text},       {"RADECSYS", false, Rule::text},
    {"SPECSYS", false, Rule::text},       {"SSYSOBS", false, Rule::text},
    {"SSYSSRC", false, Rule::text},
    {"CTYPE", true, Rule::text},          {"CUNIT", true, Rule::text},
    {"CNAME", true, Rule::text},          {"CRPIX", true, Rule::number},
    {"CRVAL", true, Rule::number},        {"CDELT", true, Rule::number},
    {"CROTA", true, Rule::number},        {"CRDER", true, Rule::number},
    {"CSYER", true, Rule::number},
    // Extensions, tables and random groups: not in a primary image.
    {"XTENSION", false, Rule::not_in_image}, {"PCOUNT", false, Rule::not_in_image},
    {"GCOUNT", false, Rule::not_in_image},   {"GROUPS", false, Rule::not_true},
    {"TFIELDS", false, Rule::not_in_image},  {"THEAP", false, Rule::not_in_image},
    {"PTYPE", true, Rule::not_in_image},     {"PSCAL", true, Rule::not_in_image},
    {"PZERO", true, Rule::not_in_image},     {"TBCOL", true, Rule::not_in_image},
    {"TFORM", true, Rule::not_in_image},     {"TSCAL", true, Rule::not_in_image},
    {"TZERO", true, Rule::not_in_image},     {"TNULL", true, Rule::not_in_image},
    {"TTYPE", true, Rule::not_in_image},     {"TUNIT", true, Rule::not_in_image},
    {"TDISP", true, Rule::not_in_image},     {"TDIM", true, Rule::not_in_image},
    {"TCTYP", true, Rule::not_in_image},     {"TCUNI", true, Rule::not_in_image},
    {"TCRVL", true, Rule::not_in_image},     {"TCDLT", true, Rule::not_in_image},
    {"TCRPX", true, Rule::not_in_image},     {"TCROT", true, Rule::not_in_image},
}};

// The check is false when the range runs past the end of `s`.
bool digits_at(const std::string& s, std::size_t at, std::size_t count) {
  if (at + count > s.size()) return false;
  for (std::size_t i = at; i < at + count; ++i)
    if (!is_digit(s[i])) return false;
  return true;
}

// yyyy-mm-dd, optionally Thh:mm:ss with a fraction; or dd/mm/yy.
bool is_date(const std::string& s) {
  // The short form is exactly 8 characters with slashes at offsets 2 and 5.
  if (s.size() == 8 && digits_at(s, 0, 2) && s[2] == '/' && digits_at(s, 3, 2) && s[5] == '/' &&
      digits_at(s, 6, 2))
    return true;
  if (s.size() < 10 || !digits_at(s, 0, 4) || s[4] != '-' || !digits_at(s, 5, 2) || s[7] != '-' ||
      !digits_at(s, 8, 2))
    return false;
  const int month = (s[5] - '0') * 10 + (s[6] - '0');
  const int day = (s[8] - '0') * 10 + (s[9] - '0');
  // Only ranges are checked, so a day of 31 passes in any month.
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  if (s.size() == 10) return true;
  if (s.size() < 19 || s[10] != 'T' || !digits_at(s, 11, 2) || s[13] != ':' || !digits_at(s, 14, 2) ||
      s[16] != ':' || !digits_at(s, 17, 2))
    return false;
  if (s.size() == 19) return true;
  // Anything past the seconds must be a point followed only by digits.
  return s[19] == '.' && digits_at(s, 20, s.size() - 20);
}

// The `date` case parses the quoted text itself; the other cases use only the value's kind.
bool rule_kept(Rule rule, CardValue kind, std::string_view card) {
  switch (rule) {
    case Rule::text: return kind == CardValue::text;
    case Rule::number: return kind == CardValue::integer || kind == CardValue::real;
    case Rule::integer: return kind == CardValue::integer;
    case Rule::logical: return kind == CardValue::logical;
    case Rule::date: return kind == CardValue::text && is_date(text_value(card));
    case Rule::not_true:  // GROUPS = T makes the file random groups
      // For a logical card, the first non-blank after column 10 is T or F, so only T is refused.
      return kind != CardValue::logical || card[card.find_first_not_of(' ', 10)] != 'T';
    case Rule::not_in_image: return false;
  }
  return false;
}

}  // namespace

CardValue card_value_kind(std::string_view card) {
  // Without "= " in columns 9-10 the card has no value at all.
  if (card.size() < 10 || card.substr(8, 2) != "= ") return CardValue::none;
  std::size_t i = 10;
  while (i < card.size() && card[i] == ' ') ++i;
  // Blanks alone, or a comment alone, make the value undefined.
  if (i == card.size() || card[i] == '/') return CardValue::undefined;
  const std::string_view rest = card.substr(i);
  // Doubled quotes stand for a single quote. The closing quote may be followed only by blanks or a
  // comment, and a string without one is invalid.
  if (rest[0] == '\'') {
    for (std::size_t j = 1; j < rest.size(); ++j) {
      if (rest[j] != '\'') continue;
      if (j + 1 < rest.size() && rest[j + 1] == '\'') {
        ++j;
        continue;
      }
      return only_comment_after(rest, j + 1) ? CardValue::text : CardValue::invalid;
    }
    return CardValue::invalid;
  }
  // T or F must stand alone: "TRUE" is invalid.
  if (rest[0] == 'T' || rest[0] == 'F')
    return only_comment_after(rest, 1) ? CardValue::logical : CardValue::invalid;
  // A complex value is two numbers in parentheses, separated by a comma, such as "(1.5, -2)";
  // blanks may surround each number.
  if (rest[0] == '(') {
    bool real = false;
    std::size_t j = 1;
    for (int part = 0; part < 2; ++part) {
      while (j < rest.size() && rest[j] == ' ') ++j;
      const std::size_t n = number_length(rest.substr(j), real);
      if (n == 0) return CardValue::invalid;
      j += n;
      while (j < rest.size() && rest[j] == ' ') ++j;
      if (j >= rest.size() || rest[j] != (part == 0 ? ',' : ')')) return CardValue::invalid;
      ++j;
    }
    return only_comment_after(rest, j) ? CardValue::complex : CardValue::invalid;
  }
  bool real = false;
  const std::size_t n = number_length(rest, real);
  // Trailing text after the number, as in "12abc", makes the value invalid.
  if (n == 0 || !only_comment_after(rest, n)) return CardValue::invalid;
  return real ? CardValue::real : CardValue::integer;
}

// This follows the long-string convention: the text, without its trailing blanks, ends in '&'.
bool card_continues(std::string_view card) {
  return card_value_kind(card) == CardValue::text && !text_value(card).empty() &&
         text_value(card).back() == '&';
}

bool flat_card_acceptable(std::string_view card, bool after_long_text) {
  const std::string_view keyword = card.substr(0, 8);
  if (!keyword_well_formed(keyword)) return false;
  // The caller sets after_long_text for the card that follows a continued text card; a CONTINUE
  // anywhere else is refused.
  if (keyword == "CONTINUE") {
    // Columns 11-80 of a CONTINUE card are read like a value.
    std::string as_value(card);
    as_value.replace(8, 2, "= ");
    return after_long_text && card_value_kind(as_value) == CardValue::text;
  }
  if (keyword == "HIERARCH") {
    // A long keyword: its value follows the first "=".
    const std::size_t equals = card.find('=');
    // A HIERARCH card without '=' passes as free text.
    if (equals == std::string_view::npos) return true;
    std::string as_value = "HIERARCH= ";
    as_value += card.substr(equals + 1);
    // Any value other than invalid passes, including an undefined one.
    return card_value_kind(as_value) != CardValue::invalid;
  }
  // Commentary cards carry free text and always pass once the keyword is well formed.
  if (is_commentary(keyword)) return true;
  const CardValue kind = card_value_kind(card);
  if (kind == CardValue::invalid) return false;

  const Name name = split_name(keyword);
  // This covers DATE, DATE-OBS and any other stem that starts with DATE and has no trailing
  // number. The value must be a date in quotes, or the card must have no value.
  if (name.stem.substr(0, 4) == "DATE" && name.number < 0) return kind == CardValue::none || rule_kept(Rule::date, kind, card);
  for (const auto& r : reserved) {
    // The numbering must match: "CTYPE1" matches CTYPE, but a bare "CTYPE" matches no entry and
    // passes.
    if (r.stem != name.stem || r.numbered != (name.number >= 0)) continue;
    // A card with no value passes unless its keyword belongs only outside images, such as
    // XTENSION.
    return kind == CardValue::none ? r.rule != Rule::not_in_image : rule_kept(r.rule, kind, card);
  }
  // Keywords that are not reserved pass once their value parses.
  return true;
}

}  // namespace skyflat
