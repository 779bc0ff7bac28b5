/*
 * Entry of the command line. cli_main runs run_command, which answers help and version or hands
 * the words after the command name to its subcommand. It then runs with_output_flushed, which
 * turns a failed write of standard output into a failure status. usage_error is how every
 * subcommand reports a command written wrong.
 */
#include "cli/cli_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"

namespace skyflat {

const char* cli_help_text() {
  return R"(skyflat - makes a sky flat from FITS light frames

Usage:
  skyflat                         open the program's main window
  skyflat make [--median|--average] [--output PATH] [--quiet] FRAME...
                                  scale every frame to the common mean level and
                                  combine them pixel by pixel into a flat
                                  (median by default, output ./flat.fit)
  skyflat info [--json] FRAME...  what the reader finds in each frame
  skyflat preview FRAME --output OUT.png
                                  the frame's picture as the image window
                                  draws it, as an 8-bit greyscale PNG
  skyflat --help | --version

Frames are FITS images of 32-bit reals (BITPIX -32), at most 648 x 489
pixels; at most 250 frames make one flat.

With --any-frame, make, info and preview read every FITS image through
CFITSIO (BITPIX 8 to -64, BZERO/BSCALE, BLANK and NaN, .gz, .fz, file[2],
file[SCI]), in a memory budget:
  skyflat make --any-frame [--median|--average] [--memory SIZE]
               [--scale mean|median|none] [--sigma-clip K|KLOW,KHIGH]
               [--reject minmax:L,H] [--bias FILE] [--dark FILE [--scale-dark]]
               [--mask-sources [--mask-sigma K] [--mask-min-pixels N]
                [--mask-grow R] [--mask-box B] [--save-masks DIR]
                [--masked-everywhere unmasked|faintest]]
               [--output PATH] [--quiet] FRAME...
  skyflat info --any-frame [--json] [--memory SIZE]
               [--mask-sources [--mask-sigma K] ...] FRAME...
  skyflat preview --any-frame [--memory SIZE] FRAME --output OUT.png
  skyflat apply --flat FLAT [--bias FILE] [--dark FILE [--scale-dark]]
                --output-dir DIR [--memory SIZE] [--quiet] LIGHT...
                                  each light as (light - bias - dark) /
                                  (flat / median of the flat), BITPIX -32
)";
}

namespace {

int run_command(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // With no words at all, the help text is printed and the status is 0.
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(cli_help_text(), stdout);
    return exit_ok;
  }
  if (args[0] == "--version") {
    std::printf("skyflat %s\n", SKYFLAT_VERSION);
    return exit_ok;
  }
  const std::string command = args[0];
  // Each subcommand sees only the words after its own name.
  args.erase(args.begin());
  if (command == "make") return make_command(args);
  if (command == "info") return info_command(args);
  if (command == "preview") return preview_command(args);
  if (command == "apply") return apply_command(args);
  return usage_error("unknown command '" + command + "'");
}

// What was printed must have reached standard output: a full disk or a
// closed pipe is a failure like any other.
int with_output_flushed(int status) {
  // errno is cleared so that a value found after the flush belongs to it. An earlier failed write
  // is still caught through ferror, possibly with no error text.
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  if (flushed && !std::ferror(stdout)) return status;
  const int error = errno;
  std::fprintf(stderr, "skyflat: cannot write the standard output%s%s\n", error != 0 ? ": " : "",
               error != 0 ? std::strerror(error) : "");
  // A failure or usage status is kept as it is; only success becomes exit_failed.
  return status == exit_ok ? exit_failed : status;
}

}  // namespace

// The flush check runs after every command, help and version included.
int cli_main(int argc, char** argv) { return with_output_flushed(run_command(argc, argv)); }

int usage_error(const std::string& what) {
  std::fprintf(stderr, "skyflat: %s. Try 'skyflat --help'.\n", what.c_str());
  return exit_usage;
}

}  // namespace skyflat
