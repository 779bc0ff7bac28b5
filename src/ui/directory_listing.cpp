/*
 * Lists a directory with std::filesystem, keeps either its plain files or its subdirectories, and
 * drops names that start with a dot. The names are sorted ignoring letter case, with byte order as
 * the tiebreak. The other helpers work on path strings only: a case-insensitive suffix test for
 * FITS names, joining a directory and a name, normalising a directory path, and splitting it into
 * its chain of ancestors. Each filesystem call takes an error_code, so a failure gives an empty or
 * fallback result instead of an exception.
 */
#include "ui/directory_listing.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace skyflat {

namespace {

bool name_before(const std::string& a, const std::string& b) {
  const auto lower = [](unsigned char c) { return std::tolower(c); };
  const bool less = std::lexicographical_compare(
      a.begin(), a.end(), b.begin(), b.end(),
      [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
  const bool greater = std::lexicographical_compare(
      b.begin(), b.end(), a.begin(), a.end(),
      [&](unsigned char x, unsigned char y) { return lower(x) < lower(y); });
  // Names that are equal when case is ignored fall back to plain byte order, which keeps the order
  // strict: "apple" < "Banana" < "banana".
  return less || (!greater && a < b);
}

enum class Kind { file, directory };

std::vector<std::string> names_of_kind(const std::string& dir, Kind kind) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A directory that cannot be opened gives an empty list.
  if (ec) return names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // An error while advancing ends the listing; the names gathered so far are still sorted and
    // returned.
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::error_code kind_ec;
    // These checks follow symbolic links, so a link to a file or a directory counts as one. An
    // entry whose kind cannot be read is left out.
    const bool wanted = kind == Kind::file ? it->is_regular_file(kind_ec) : it->is_directory(kind_ec);
    if (wanted && !kind_ec) names.push_back(name);
  }
  std::sort(names.begin(), names.end(), name_before);
  return names;
}

bool ends_with_no_case(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  // Lowers only the name, never the suffix, so the suffix must be given in lower case: "IMG.FITS"
  // matches ".fits".
  return std::equal(suffix.begin(), suffix.end(), name.end() - static_cast<long>(suffix.size()),
                    [](char s, char n) {
                      return s == std::tolower(static_cast<unsigned char>(n));
                    });
}

}  // namespace

bool directory_usable(const std::string& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  fs::directory_iterator it(dir, ec);
  // The directory must open for listing and must also grant search permission (X_OK); without
  // search permission, the kinds of its entries could not be read.
  return !ec && ::access(dir.c_str(), X_OK) == 0;
}

std::vector<std::string> plain_file_names(const std::string& dir) {
  return names_of_kind(dir, Kind::file);
}

std::vector<std::string> subdirectory_names(const std::string& dir) {
  return names_of_kind(dir, Kind::directory);
}

bool fits_pattern_match(const std::string& name) {
  return ends_with_no_case(name, ".fit") || ends_with_no_case(name, ".fts") ||
         ends_with_no_case(name, ".fits");
}

std::string path_with_name(const std::string& dir, const std::string& name) {
  // An empty `dir` also gets a slash, so path_with_name("", "a") gives "/a".
  const bool has_separator = !dir.empty() && dir.back() == '/';
  return dir + (has_separator ? "" : "/") + name;
}

std::string directory_path_normal(const std::string& dir) {
  std::error_code ec;
  // Relative input is resolved against the current directory. lexically_normal folds "." and ".."
  // without touching the disk, and a failure yields the root.
  std::string p = fs::absolute(fs::path(dir), ec).lexically_normal().string();
  if (ec || p.empty()) return "/";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // The loop above strips the trailing slashes that lexically_normal may keep, so "/a/b/" becomes
  // "/a/b", while a lone "/" is kept.
  return p;
}

std::vector<std::string> directory_chain(const std::string& dir) {
  std::vector<std::string> chain{"/"};
  const std::string p = directory_path_normal(dir);
  // Each slash after the first ends an ancestor. For "/home/user", the slash at 5 adds "/home",
  // then npos adds the whole path. For "/" nothing is found, so only the root remains.
  for (std::size_t pos = p.find('/', 1); ; pos = p.find('/', pos + 1)) {
    if (pos == std::string::npos) {
      if (p != "/") chain.push_back(p);
      break;
    }
    chain.push_back(p.substr(0, pos));
  }
  return chain;
}

}  // namespace skyflat
