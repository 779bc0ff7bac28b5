// skyflat apply --flat FLAT [--bias FILE] [--dark FILE [--scale-dark]]
//               --output-dir DIR [--memory SIZE] [--quiet] LIGHT...
#include <cstdio>
#include <optional>

#include "cli/any_frame_command.h"
#include "cli/cli_main.h"
#include "cli/command_words.h"
#include "cli/commands.h"
#include "combine/apply_flat.h"

namespace skyflat {

namespace {

// Fills run from the words. Every operand is a light, --any-frame is accepted and ignored, and
// each file option refuses a missing or empty value. After the loop, the flat, the output
// directory and at least one light are required; bias, dark and --scale-dark stay optional.
std::string parse(const std::vector<std::string>& args, ApplyRun& run, bool& quiet) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string> value;
    if (is_operand(a, options_done)) {
      run.lights.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--any-frame") {
    } else if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (a == "--scale-dark") {
      run.scale_dark = true;
    } else if (option_value(args, i, "--flat", value)) {
      if (!value || value->empty()) return "--flat needs a FILE";
      run.flat = *value;
    } else if (option_value(args, i, "--bias", value)) {
      if (!value || value->empty()) return "--bias needs a FILE";
      run.bias = *value;
    } else if (option_value(args, i, "--dark", value)) {
      if (!value || value->empty()) return "--dark needs a FILE";
      run.dark = *value;
    } else if (option_value(args, i, "--output-dir", value)) {
      if (!value || value->empty()) return "--output-dir needs a DIR";
      run.output_dir = *value;
    } else if (option_value(args, i, "--memory", value)) {
      // A --memory with no word left after it is refused like an unreadable size.
      const auto size = value ? memory_size(*value) : std::nullopt;
      if (!size) return "--memory needs a size such as 512M or 2G";
      run.memory = *size;
    } else {
      return "unknown option '" + a + "'";
    }
  }
  if (run.flat.empty()) return "apply needs --flat FLAT";
  if (run.output_dir.empty()) return "apply needs --output-dir DIR";
  if (run.lights.empty()) return "apply needs at least one LIGHT";
  return {};
}

}  // namespace

int apply_command(const std::vector<std::string>& args) {
  ApplyRun run;
  bool quiet = false;
  if (auto why = parse(args, run, quiet); !why.empty()) return usage_error(why);
  auto applied = apply_flat(run, {});
  // A failure from apply_flat is printed with a line saying no light was corrected, and the status
  // is 1.
  if (!applied) {
    std::fprintf(stderr, "%s\nskyflat: no light corrected\n", applied.text().c_str());
    return exit_failed;
  }
  // The count of flat pixels that are 0, negative or missing goes to standard output even with
  // --quiet. The summary below goes to standard error, and only without --quiet.
  if (applied->bad_flat > 0)
    std::printf("skyflat: %lld pixels of %s are 0, below 0 or missing: NaN in every output\n",
                static_cast<long long>(applied->bad_flat), run.flat.c_str());
  if (!quiet)
    std::fprintf(stderr, "skyflat: corrected %zu lights into %s (flat median %.9g)\n", applied->outputs.size(),
                 run.output_dir.c_str(), applied->flat_median);
  return exit_ok;
}

}  // namespace skyflat
