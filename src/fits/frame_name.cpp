/*
 * Reduces a frame's path to a bare stem by removing a trailing HDU selector, then the folder, then
 * any known FITS and compression suffixes.
 */
#include "fits/frame_name.h"

#include <filesystem>

namespace skyflat {

std::string frame_stem(const std::string& name) {
  std::string base = name;
  if (!base.empty() && base.back() == ']') base = base.substr(0, base.rfind('['));
  base = std::filesystem::path(base).filename().string();
  // The order matters: compression suffixes are tried first, so "a.fits.fz" loses ".fz" and then
  // ".fits". A name no longer than the suffix, such as ".fits" alone, keeps it.
  for (const char* suffix : {".gz", ".fz", ".fits", ".fit", ".fts", ".FITS", ".FIT", ".FTS"}) {
    const std::string s = suffix;
    if (base.size() > s.size() && base.compare(base.size() - s.size(), s.size(), s) == 0)
      base.resize(base.size() - s.size());
  }
  return base;
}

}  // namespace skyflat
