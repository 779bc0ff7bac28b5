// `skyflat preview`: the picture the image window draws for a light frame,
// as an 8-bit greyscale PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/any_frame_command.h"
#include "cli/cli_main.h"
#include "cli/command_words.h"
#include "cli/commands.h"
#include "fits/same_file.h"
#include "cli/png_write.h"
#include "display/display_range_set.h"
#include "display/grey_picture.h"
#include "fits/fits_file_read.h"

namespace skyflat {

namespace {

struct PreviewOptions {
  std::string frame;
  std::string output;
};

// Parses the words after `preview`; returns an empty string or what is wrong.
std::string parse(const std::vector<std::string>& args, PreviewOptions& options) {
  std::vector<std::string> frames;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (is_operand(a, options_done)) {
      frames.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (const auto word = output_option_take(args, i, options.output);
               word != OutputWord::other) {
      if (word == OutputWord::missing_path) return "--output needs a path";
    } else {
      return "unknown option '" + a + "'";
    }
  }
  if (frames.size() != 1) return "preview needs exactly one FRAME";
  if (options.output.empty()) return "preview needs --output OUT.png";
  options.frame = frames.front();
  return {};
}

}  // namespace

int preview_command(const std::vector<std::string>& args) {
  if (wants_any_frame(args)) return any_frame_preview_command(args);
  PreviewOptions options;
  if (auto why = parse(args, options); !why.empty()) return usage_error(why);
  if (same_file(options.frame, options.output))
    return usage_error("the output " + options.output + " is the FRAME itself; choose another --output");

  // As Light Frame > Image shows it as the first image: the band from the
  // start values.
  auto frame = fits_file_read(options.frame);
  if (!frame) {
    std::fprintf(stderr, "%s\n", frame.text().c_str());
    return exit_failed;
  }
  const DisplayBand band = display_range_set(frame->view(), frame->pixel_min, frame->pixel_max, DisplayBand{});
  const std::vector<std::uint8_t> pixels = grey_picture(frame->view(), band);
  if (auto failure = png_grey_write(options.output, pixels, frame->width(), frame->height())) {
    std::fprintf(stderr, "%s\n", failure->text().c_str());
    return exit_failed;
  }
  return exit_ok;
}

}  // namespace skyflat
