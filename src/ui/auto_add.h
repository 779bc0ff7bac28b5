// Auto add, Qt-free: which directory to list, and the entries it gives.
#pragma once

#include <string>
#include <vector>

namespace skyflat {

// The directory that auto add lists for the light frame file name `text`:
// - a text of fewer than four characters (empty at start) names no
//   directory of its own: the file list's directory is taken;
// - a text whose fourth character from the end is "." is a file name: its
//   directory up to and including the last "/" (the text itself when it
//   holds no "/");
// - any other text is the directory itself.
std::string auto_add_directory(const std::string& text, const std::string& file_list_path);

// The entries auto add makes for `dir`: every plain, non-hidden file whose
// name passes the auto add extension test, sorted by name, as `dir` + "/" +
// name with exactly one "/" between, at most `room` of them. Nothing when
// `dir` is no directory or cannot be listed.
std::vector<std::string> auto_add_entries(const std::string& dir, int room);

}  // namespace skyflat
