// The command line: `skyflat make`, `skyflat info`, --help and --version.
#pragma once

namespace skyflat {

// Exit codes of the command line.
inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;  // the work could not be done
inline constexpr int exit_usage = 2;   // the command was written wrong

int cli_main(int argc, char** argv);

// The text of `skyflat --help`.
const char* cli_help_text();

}  // namespace skyflat
