// What the file browser and auto add see of a directory, Qt-free: plain
// files and subdirectories, hidden ones (names starting with ".") left out,
// sorted by name as a user expects (letter case ignored, then byte order).
#pragma once

#include <string>
#include <vector>

namespace skyflat {

// True when `dir` is a directory that can be listed and entered.
bool directory_usable(const std::string& dir);

// The names of the plain files of `dir` (symbolic links to plain files
// count); empty when it cannot be listed.
std::vector<std::string> plain_file_names(const std::string& dir);

// The names of the subdirectories of `dir`; empty when it cannot be listed.
std::vector<std::string> subdirectory_names(const std::string& dir);

// The file list's pattern "*.fit;*.fts;*.fits", letter case ignored.
bool fits_pattern_match(const std::string& name);

// `dir` and `name` with exactly one "/" between them: only the root "/"
// already ends in one.
std::string path_with_name(const std::string& dir, const std::string& name);

// An absolute, normalised directory path without a trailing "/" (except
// the root itself).
std::string directory_path_normal(const std::string& dir);

// The chain of directories from the root down to `dir`: "/", "/home",
// "/home/user" for "/home/user".
std::vector<std::string> directory_chain(const std::string& dir);

}  // namespace skyflat
