// The whole path of a light frame name as the user typed or listed it: a
// relative name is taken from the current directory, as the reader opens it.
#pragma once

#include <QString>

namespace skyflat {

QString whole_path(const QString& name);

}  // namespace skyflat
