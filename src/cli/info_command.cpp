// `skyflat info`: what the reader finds in each frame, and the display band
// the image window would give it as the first image shown.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "cli/any_frame_command.h"
#include "cli/cli_main.h"
#include "cli/command_words.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "display/display_range_set.h"
#include "fits/fits_file_read.h"

namespace skyflat {

namespace {

using Facts = std::vector<std::pair<std::string, double>>;

// The facts of a frame read, in report order, named as the program's state
// fields that hold them.
Facts frame_facts(const Frame& frame, const DisplayBand& band) {
  const FitsHeader& h = frame.header;
  return {{"bitpix", h.bitpix},
          {"naxis1", h.naxis1},
          {"naxis2", h.naxis2},
          {"bzero", h.bzero},
          {"bscale", h.bscale},
          {"header_card_count", h.card_count()},
          {"frame_mean", frame.mean},
          {"pixel_min", frame.pixel_min},
          {"pixel_max", frame.pixel_max},
          {"display_low", band.low},
          {"display_range", band.range}};
}

struct Report {
  std::string file;
  std::string error;  // empty when the frame was read
  Facts facts;
};

std::string json_object(const Report& r) {
  std::string out = "{\"file\": " + json_quoted(r.file);
  if (!r.error.empty()) return out + ", \"error\": " + json_quoted(r.error) + "}";
  for (const auto& [name, value] : r.facts) out += ", " + json_quoted(name) + ": " + json_number(value);
  return out + "}";
}

std::string plain_line(const Report& r) {
  std::string out = r.file + ":";
  for (const auto& [name, value] : r.facts) out += " " + name + "=" + json_number(value);
  return out;
}

}  // namespace

int info_command(const std::vector<std::string>& args) {
  if (wants_any_frame(args)) return any_frame_info_command(args);
  bool json = false;
  std::vector<std::string> frames;
  bool options_done = false;
  for (const auto& a : args) {
    if (is_operand(a, options_done))
      frames.push_back(a);
    else if (a == "--")
      options_done = true;
    else if (a == "--json")
      json = true;
    else
      return usage_error("unknown option '" + a + "'");
  }
  if (frames.empty()) return usage_error("info needs at least one FRAME");

  std::vector<Report> reports;
  bool all_read = true;
  for (const auto& file : frames) {
    Report r{file, {}, {}};
    if (auto frame = fits_file_read(file); !frame) {
      r.error = frame.failure().reason;
      all_read = false;
      std::fprintf(stderr, "%s\n", frame.text().c_str());
    } else {
      // Each frame on its own: the band from the start values, as for the
      // first image the program shows.
      const DisplayBand band =
          display_range_set(frame->view(), frame->pixel_min, frame->pixel_max, DisplayBand{});
      r.facts = frame_facts(frame.value(), band);
    }
    reports.push_back(std::move(r));
  }

  if (json) {
    std::string out = "[";
    for (std::size_t i = 0; i < reports.size(); ++i)
      out += (i ? ",\n " : "") + json_object(reports[i]);
    std::printf("%s]\n", out.c_str());
  } else {
    for (const auto& r : reports)
      if (r.error.empty()) std::printf("%s\n", plain_line(r).c_str());
  }
  return all_read ? exit_ok : exit_failed;
}

}  // namespace skyflat
