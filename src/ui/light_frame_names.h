// The two tests on light frame names, Qt-free. Both compare characters
// exactly: letter case matters.
#pragma once

#include <string_view>

namespace skyflat {

// Add, Delete and Light Frame > Image: at least four characters, the fourth
// from the end ".", the third from the end "F" or "f" (a.fit, a.FTS,
// notes.f90 pass; a.fits, a.tif, fit do not). Characters, not bytes: the
// text is UTF-8.
bool light_frame_name_test(std::string_view name);

// The number of characters of a UTF-8 text.
int character_count(std::string_view text);

// Auto add: a text whose fourth character from the end is "." is taken as
// a file name, any other as a directory.
bool fourth_from_end_is_dot(std::string_view text);

// Auto add: at least three characters, the last three exactly "fit", "FIT",
// "fts" or "FTS" (cfit passes; d.Fit and e.fits do not).
bool auto_add_extension_test(std::string_view name);

}  // namespace skyflat
