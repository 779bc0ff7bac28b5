// The whole path of a light frame name as the user typed or listed it, as
// text to show: a relative name is taken from the current directory, as the
// reader opens it.
#pragma once

#include <QString>
#include <string>

namespace skyflat {

// `name` is the path's bytes, as the file system takes them.
QString whole_path(const std::string& name);

}  // namespace skyflat
