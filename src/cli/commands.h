// The subcommands of the command line; each takes the words after its name
// and returns the exit code.
#pragma once

#include <string>
#include <vector>

namespace skyflat {

int make_command(const std::vector<std::string>& args);
int info_command(const std::vector<std::string>& args);
int preview_command(const std::vector<std::string>& args);
// Divides light frames by a flat (any FITS image type): apply_command.cpp.
int apply_command(const std::vector<std::string>& args);

// Prints a one-line usage hint on stderr and returns the usage exit code.
int usage_error(const std::string& what);

}  // namespace skyflat
