// `skyflat make`: the combination on the frames named, then the flat file.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/any_frame_command.h"
#include "cli/cli_main.h"
#include "cli/command_words.h"
#include "cli/commands.h"
#include "fits/same_file.h"
#include "cli/terminal_progress.h"
#include "combine/make_sky_flat.h"
#include "fits/fits_file_write.h"

namespace skyflat {

namespace {

// The defaults are the median method, output "flat.fit" and a visible progress line; each later
// word overrides them, so `--average --median` ends with the median.
struct MakeWords {
  Method method = Method::median;
  std::string output = "flat.fit";
  bool quiet = false;
  std::vector<std::string> frames;
};

// Parses the words after `make`; returns an empty string or what is wrong.
std::string parse(const std::vector<std::string>& args, MakeWords& options) {
  // Passed to is_operand, which uses it to decide whether a word names a frame; `--` sets it.
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_operand(a, options_done)) {
      options.frames.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--median") {
      options.method = Method::median;
    } else if (a == "--average") {
      options.method = Method::average;
    } else if (a == "--quiet" || a == "-q") {
      options.quiet = true;
    } else if (const auto word = output_option_take(args, i, options.output);
               word != OutputWord::other) {
      // The output word is taken, possibly with its value word, and only a missing path is an
      // error here.
      if (word == OutputWord::missing_path) return "--output needs a path";
    } else {
      return "unknown option '" + a + "'";
    }
  }
  // An output given as an empty string ends here, even though the output word was accepted above.
  if (options.output.empty()) return "--output needs a path";
  // Checks that at least one frame was named.
  if (options.frames.empty()) return "make needs at least one FRAME";
  return {};
}

}  // namespace

int make_command(const std::vector<std::string>& args) {
  // The any-frame form is handed over before parsing, so its options never reach this parser.
  if (wants_any_frame(args)) return any_frame_make_command(args);
  MakeWords options;
  if (auto why = parse(args, options); !why.empty()) return usage_error(why);
  // Every input is compared with the output before anything is read, so a flat cannot be written
  // over one of its own frames.
  for (const auto& frame : options.frames)
    if (same_file(frame, options.output))
      return usage_error("the output " + options.output + " is also an input frame; choose another --output");

  TerminalProgress progress(!options.quiet, options.frames);
  auto flat = make_sky_flat(options.frames, options.method, std::ref(progress));
  // The progress line is wiped before any message, so the text that follows starts on a line of
  // its own.
  progress.clear();
  if (!flat) {
    std::fprintf(stderr, "%s\n", flat.text().c_str());
    // Nothing has been written yet at this point, so the named output really is untouched.
    std::fprintf(stderr, "skyflat: no flat made; %s left untouched\n", options.output.c_str());
    return exit_failed;
  }
  // The flat takes its header cards from the last frame read.
  if (auto written = fits_file_write(options.output, flat->last_frame.header.cards, flat->view());
      !written) {
    std::fprintf(stderr, "%s\n", written.text().c_str());
    return exit_failed;
  }
  if (!options.quiet)
    std::fprintf(stderr, "skyflat: wrote %s (%s of %zu frames, %d x %d)\n", options.output.c_str(),
                 options.method == Method::median ? "median" : "average", options.frames.size(),
                 flat->width, flat->height);
  return exit_ok;
}

}  // namespace skyflat
