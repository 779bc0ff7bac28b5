/*
 * Decides whether two paths name one file, first by identity and then by resolved path.
 */
#include "fits/same_file.h"

#include <filesystem>

namespace skyflat {

bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  // equivalent fails when either path does not exist; the resolved forms still match an output
  // that is not yet there.
  const auto ca = fs::weakly_canonical(a, ec);
  if (ec) return false;
  const auto cb = fs::weakly_canonical(b, ec);
  return !ec && ca == cb;
}

}  // namespace skyflat
