/*
 * Shows a name as an absolute path, or as given when that fails; an empty name gives empty text.
 */
#include "ui/whole_path.h"

#include <filesystem>
#include <system_error>

#include "ui/path_text.h"

namespace skyflat {

QString whole_path(const std::string& name) {
  if (name.empty()) return {};
  std::error_code ec;
  const auto path = std::filesystem::absolute(name, ec);
  return path_text(ec ? name : path.string());
}

}  // namespace skyflat
