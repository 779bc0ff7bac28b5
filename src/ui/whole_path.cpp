#include "ui/whole_path.h"

#include <filesystem>
#include <system_error>

namespace skyflat {

QString whole_path(const QString& name) {
  if (name.isEmpty()) return name;
  std::error_code ec;
  const auto path = std::filesystem::absolute(name.toStdString(), ec);
  return ec ? name : QString::fromStdString(path.string());
}

}  // namespace skyflat
