// Whether two paths name one file, so that a command never writes over one
// of its own inputs.
#pragma once

#include <string>

namespace skyflat {

// True when both exist and are the same file, or when their canonical forms
// agree (for an output that does not exist yet).
bool same_file(const std::string& a, const std::string& b);

}  // namespace skyflat
