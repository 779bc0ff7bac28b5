/*
 * Runs make, info and preview for frames read through AnyFrameSet in a memory budget. parse checks
 * each command's words and fills AnyOptions. make passes the run to any_frame_make, with a
 * ProgressBar drawing its progress. info opens each frame alone through read_one and reports it as
 * plain lines or as one JSON array. preview reads its one frame twice in row blocks: first for a
 * histogram, then for an 8-bit picture written as PNG.
 */
#include "cli/any_frame_command.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/cli_main.h"
#include "cli/command_words.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/png_write.h"
#include "fits/same_file.h"
#include "cli/sky_words.h"
#include "combine/any_frame_make.h"
#include "combine/any_frame_stats.h"
#include "display/display_range_set.h"
#include "display/grey_picture.h"
#include "fits/any_frame_set.h"

namespace skyflat {

namespace {

struct AnyOptions {
  AnyFrameRun run;
  bool quiet = false;
  bool json = false;
  std::vector<std::string> frames;
  // Also filled by reject_option_take. parse still returns empty in that case, so make and info
  // check this field afterwards and stop with exit_failed rather than the usage status.
  std::string bad_value;  // a sky option's value that is wrong: status 1
};

enum class Command { make, info, preview };

// Parses the words of `command`; returns an empty string or what is wrong.
std::string parse(Command command, const std::vector<std::string>& args, AnyOptions& o) {
  bool options_done = false;
  o.run.output = command == Command::make ? "flat.fit" : "";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::optional<std::string> value;
    // Order matters: a word is tried as a frame first, then against the options its command
    // accepts. Whatever make and preview leave goes to output_option_take, whose `other` answer is
    // the unknown-option error; info writes no file, so its leftovers fail in the last branch.
    if (is_operand(a, options_done)) {
      o.frames.push_back(a);
    } else if (a == "--") {
      options_done = true;
    } else if (a == "--any-frame") {
    } else if (option_value(args, i, "--memory", value)) {
      const auto size = value ? memory_size(*value) : std::nullopt;
      if (!size) return "--memory needs a size such as 512M or 2G";
      o.run.memory = *size;
    } else if (command == Command::make && (a == "--median" || a == "--average")) {
      o.run.rule.method = a == "--median" ? CombineMethod::median : CombineMethod::average;
    } else if (command == Command::make && (a == "--quiet" || a == "-q")) {
      o.quiet = true;
    } else if (command == Command::make && option_value(args, i, "--scale", value)) {
      if (value == "mean") o.run.scale = FrameScale::mean;
      else if (value == "median") o.run.scale = FrameScale::median;
      else if (value == "none") o.run.scale = FrameScale::none;
      else return "--scale needs mean, median or none";
    } else if (command == Command::make && reject_option_take(args, i, o.run.rule, o.bad_value)) {
    } else if (command == Command::make && option_value(args, i, "--sigma-clip", value)) {
      char* end = nullptr;
      const double k = value ? std::strtod(value->c_str(), &end) : 0;
      // The empty test is needed because strtod on an empty text leaves end on the terminating
      // zero, which would pass. Trailing text such as "3x", zero, negatives, NaN (which fails k >
      // 0) and infinity are all refused.
      if (!value || value->empty() || *end != '\0' || !(k > 0) || !std::isfinite(k))
        return "--sigma-clip needs a number of standard deviations above 0";
      o.run.rule.sigma = k;
    } else if (command != Command::preview && sky_option_take(args, i, o.run.sky, o.bad_value)) {
    } else if (command == Command::info && a == "--json") {
      o.json = true;
    } else if (command != Command::info) {
      const auto word = output_option_take(args, i, o.run.output);
      if (word == OutputWord::missing_path) return "--output needs a path";
      if (word == OutputWord::other) return "unknown option '" + a + "'";
    } else {
      return "unknown option '" + a + "'";
    }
  }
  if (command == Command::make) {
    if (o.run.output.empty()) return "--output needs a path";
    if (o.frames.empty()) return "make needs at least one FRAME";
  } else if (command == Command::info) {
    if (o.frames.empty()) return "info needs at least one FRAME";
  } else {
    if (o.frames.size() != 1) return "preview needs exactly one FRAME";
    if (o.run.output.empty()) return "preview needs --output OUT.png";
  }
  return {};
}

// The terminal bar: frames levelled, then bands done.
class ProgressBar {
 public:
  // Draws only when asked for and when standard error is a terminal, so redirected logs get no
  // escape codes.
  explicit ProgressBar(bool shown) : shown_(shown && ::isatty(STDERR_FILENO) == 1) {}
  ~ProgressBar() { clear(); }
  void operator()(const Progress& p) {
    if (!shown_ || p.count == 0) return;
    // A count of 0 returned above, since it would divide by zero here. The product is taken in
    // long long so index * 30 cannot overflow int; 5 of 20 frames fills 5 * 30 / 20 = 7 of the 30
    // places.
    const int filled = static_cast<int>(static_cast<long long>(p.index) * 30 / p.count);
    const char* what = p.step == Step::combining ? "combining" : "levels   ";
    const char* unit = p.step == Step::combining ? "bands" : "frames";
    // \r and ESC[2K return to the start of the line and erase it, so each call redraws the same
    // terminal line.
    std::fprintf(stderr, "\r\033[2Kskyflat: %s [%s%s] %d of %d %s", what, std::string(filled, '#').c_str(),
                 std::string(30 - filled, ' ').c_str(), p.index, p.count, unit);
    std::fflush(stderr);
    line_ = true;
  }
  void clear() {
    if (!line_) return;
    std::fputs("\r\033[2K", stderr);
    std::fflush(stderr);
    line_ = false;
  }

 private:
  bool shown_;
  bool line_ = false;
};

int failed(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  return exit_failed;
}

// A frame opened alone, with its statistics.
struct OneFrame {
  std::unique_ptr<AnyFrameSet> set;
  FrameStats stats;
};

Outcome<OneFrame> read_one(const std::string& name, std::uint64_t memory) {
  auto set = AnyFrameSet::open({name}, memory);
  if (!set) return set.failures();
  const std::uint64_t held = set.value()->held_bytes();
  // frame_stats gets half of the budget left after the open set and frame_stats_fixed_bytes, 0
  // when nothing is left, and at most 1 MiB. With 64 MiB of budget and 10 MiB held, it gets (54
  // MiB minus the fixed bytes) / 2, cut to 1 MiB.
  const std::uint64_t buffer = memory > held + frame_stats_fixed_bytes ? (memory - held - frame_stats_fixed_bytes) / 2 : 0;
  auto stats = frame_stats(*set.value(), 0, true, std::min<std::uint64_t>(buffer, 1u << 20));
  if (!stats) return stats.failures();
  return OneFrame{std::move(set).value(), stats.value()};
}

}  // namespace

bool wants_any_frame(const std::vector<std::string>& args) {
  for (const auto& a : args) {
    // Scanning stops at "--", so a frame named --any-frame after it does not select this path.
    if (a == "--") return false;
    if (a == "--any-frame") return true;
  }
  return false;
}

std::optional<std::uint64_t> memory_size(const std::string& text) {
  // A first character that is not a digit is refused, so "-1", ".5" and " 5" never reach strtod.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (errno != 0 || !(number > 0)) return std::nullopt;
  const std::string unit = end;
  double scale = 1;
  // The rest of the text must be exactly one known unit or nothing. "512M" gives 512 * 1048576 =
  // 536870912 bytes and "1.5G" gives 1610612736, while "512 M" and "512MiB" are refused.
  if (unit == "k" || unit == "K" || unit == "KB") scale = 1024.0;
  else if (unit == "M" || unit == "m" || unit == "MB") scale = 1024.0 * 1024;
  else if (unit == "G" || unit == "g" || unit == "GB") scale = 1024.0 * 1024 * 1024;
  else if (unit == "T" || unit == "t" || unit == "TB") scale = 1024.0 * 1024 * 1024 * 1024;
  else if (!unit.empty()) return std::nullopt;
  const double bytes = number * scale;
  // The bound keeps the value within uint64_t; any fraction of a byte is cut off by the
  // conversion.
  if (bytes > 1e18) return std::nullopt;
  return static_cast<std::uint64_t>(bytes);
}

int any_frame_make_command(const std::vector<std::string>& args) {
  AnyOptions o;
  if (auto why = parse(Command::make, args, o); !why.empty()) return usage_error(why);
  if (!o.bad_value.empty()) return failed("skyflat: " + o.bad_value);
  // Refused before any work starts, so no input frame can be overwritten by the flat made from it.
  for (const auto& frame : o.frames)
    if (same_file(frame, o.run.output))
      return usage_error("the output " + o.run.output + " is also an input frame; choose another --output");
  o.run.frames = o.frames;
  ProgressBar bar(!o.quiet);
  auto made = any_frame_make(o.run, [&bar](const Progress& p) { bar(p); });
  bar.clear();
  if (!made) {
    std::fprintf(stderr, "%s\n", made.text().c_str());
    std::fprintf(stderr, "skyflat: no flat made; %s left untouched\n", o.run.output.c_str());
    return exit_failed;
  }
  if (!o.quiet)
    std::fprintf(stderr, "skyflat: wrote %s (%s of %d frames, %ld x %ld, %ld bands%s)\n", o.run.output.c_str(),
                 o.run.rule.method == CombineMethod::median ? "median" : "average", made->frames, made->width,
                 made->height, made->bands, made->tiles > 1 ? (" of " + std::to_string(made->tiles) + " column tiles").c_str() : "");
  // The masked count goes to standard output whenever masking was on, even with --quiet, and its
  // wording follows sky.everywhere.
  if (o.run.sky.mask)
    std::printf(o.run.sky.everywhere == MaskedEverywhere::faintest
                    ? "skyflat: %lld pixels masked in every frame, taken from the frame where they are faintest\n"
                    : "skyflat: %lld pixels masked in every frame, combined as if unmasked\n",
                static_cast<long long>(made->masked_everywhere));
  return exit_ok;
}

int any_frame_info_command(const std::vector<std::string>& args) {
  AnyOptions o;
  if (auto why = parse(Command::info, args, o); !why.empty()) return usage_error(why);
  if (!o.bad_value.empty()) return failed("skyflat: " + o.bad_value);
  // A frame that cannot be read is reported on standard error and as an error object for --json.
  // It sets a failed exit status but does not stop the frames after it.
  bool all_read = true;
  std::vector<std::string> objects;
  for (const auto& name : o.frames) {
    auto frame = read_one(name, o.run.memory);
    if (!frame) {
      all_read = false;
      std::fprintf(stderr, "%s\n", frame.text().c_str());
      objects.push_back("{\"file\": " + json_quoted(name) + ", \"error\": " + json_quoted(frame.failure().reason) + "}");
      continue;
    }
    const AnyFrameShape& s = frame->set->shape(0);
    const FrameStats& st = frame->stats;
    std::vector<std::pair<std::string, double>> facts{
        {"bitpix", s.bitpix},  {"naxis1", static_cast<double>(s.width)}, {"naxis2", static_cast<double>(s.height)},
        {"bzero", s.bzero},    {"bscale", s.bscale},  {"missing", static_cast<double>(st.missing)},
        {"min", st.min},       {"max", st.max},       {"mean", st.mean},
        {"median", st.median}};
    if (o.run.sky.active()) {
      auto sky = sky_facts(*frame->set, o.run.sky, o.run.memory);
      // A sky failure counts as a failed frame, and the facts gathered for it so far are dropped.
      if (!sky) {
        all_read = false;
        std::fprintf(stderr, "%s\n", sky.text().c_str());
        objects.push_back("{\"file\": " + json_quoted(name) + ", \"error\": " + json_quoted(sky.failure().reason) + "}");
        continue;
      }
      facts.insert(facts.end(), sky->begin(), sky->end());
    }
    std::string json = "{\"file\": " + json_quoted(name) + ", \"hdu\": " + json_number(s.hdu);
    if (!s.extname.empty()) json += ", \"extname\": " + json_quoted(s.extname);
    std::string line = name + ": hdu=" + std::to_string(s.hdu) + (s.extname.empty() ? "" : " extname=" + s.extname);
    for (const auto& [key, value] : facts) {
      const std::string number = std::isfinite(value) ? json_number(value) : "null";
      json += ", " + json_quoted(key) + ": " + number;
      line += " " + key + "=" + number;
    }
    objects.push_back(json + "}");
    // Plain lines print as each frame is done, while JSON waits for every frame so the array comes
    // out whole; failed frames appear only in the JSON.
    if (!o.json) std::printf("%s\n", line.c_str());
  }
  if (o.json) {
    std::string out = "[";
    for (std::size_t i = 0; i < objects.size(); ++i) out += (i ? ",\n " : "") + objects[i];
    std::printf("%s]\n", out.c_str());
  }
  return all_read ? exit_ok : exit_failed;
}

int any_frame_preview_command(const std::vector<std::string>& args) {
  AnyOptions o;
  if (auto why = parse(Command::preview, args, o); !why.empty()) return usage_error(why);
  const std::string& name = o.frames.front();
  // Refused before opening, so the PNG cannot overwrite the frame it shows.
  if (same_file(name, o.run.output))
    return usage_error("the output " + o.run.output + " is the FRAME itself; choose another --output");
  auto opened = AnyFrameSet::open({name}, o.run.memory);
  if (!opened) return failed(opened.text());
  AnyFrameSet& set = *opened.value();
  auto stats = frame_stats(set, 0, false, 1u << 20);
  if (!stats) return failed(stats.text());
  const long width = set.width();
  const long height = set.height();
  // Sets the rows per block so that one block of doubles takes about 16 MiB, with at least one
  // row: a width of 4096 gives 16777216 / 8 / 4096 = 512 rows. Reading the frame twice keeps
  // memory to this block plus one byte per pixel of the picture.
  const long rows = std::max(1L, (16L << 20) / 8 / width);
  std::vector<double> values(static_cast<std::size_t>(rows * width));
  // Two passes over the frame: the histogram, then the picture.
  BandHistogram counts{};
  const double min = stats->min;
  const double max = stats->max;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width * height));
  for (int pass = 0; pass < 2; ++pass) {
    // The band comes from the whole histogram built in the first pass. With no valid pixel, and in
    // the first pass itself, the default band stands.
    const DisplayBand band = pass == 1 && stats->valid > 0 ? display_band(counts, min, max, DisplayBand{}) : DisplayBand{};
    for (long y = 0; y < height; y += rows) {
      const long n = std::min(rows, height - y);
      if (auto read = set.read(0, 0, y, width, n, values.data()); !read) return failed(read.text());
      const std::size_t count = static_cast<std::size_t>(n * width);
      for (std::size_t i = 0; i < count; ++i) {
        const double v = values[i];
        if (pass == 0) {
          if (std::isfinite(v)) ++counts[static_cast<std::size_t>(band_bin(v, min, max))];
        } else {
          // The block holds n whole rows, so value i belongs at y * width + i; a value that is not
          // finite becomes 0, black.
          pixels[static_cast<std::size_t>(y * width) + i] = std::isfinite(v) ? grey_level(v, band.low, band.range) : 0;
        }
      }
    }
  }
  if (auto failure = png_grey_write(o.run.output, pixels, static_cast<int>(width), static_cast<int>(height)))
    return failed(failure->text());
  return exit_ok;
}

}  // namespace skyflat
