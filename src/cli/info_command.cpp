// `skyflat info`: what the reader leaves in the program state for each frame.
#include <cstdio>
#include <memory>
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

// The state fields that describe the frame just read, in report order.
Facts frame_facts(ProgramState& state) {
  return {{"bitpix", state.bitpix},
          {"naxis1", state.naxis1},
          {"naxis2", state.naxis2},
          {"bzero", state.bzero},
          {"bscale", state.bscale},
          {"header_card_count", state.header_card_count},
          {"frame_mean", state.frame_mean[state.frame_index]},
          {"pixel_min", state.pixel_min},
          {"pixel_max", state.pixel_max},
          {"display_low", state.display_low},
          {"display_range", state.display_range}};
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

  auto state = std::make_unique<ProgramState>();
  std::vector<Report> reports;
  bool all_read = true;
  for (const auto& file : frames) {
    Report r{file, {}, {}};
    state->frame_index = 1;  // the plane Light Frame > Image reads into
    if (auto failure = fits_file_read(*state, file)) {
      r.error = failure->reason;
      all_read = false;
      std::fprintf(stderr, "%s\n", failure->text().c_str());
    } else {
      display_range_set(*state);  // the band Light Frame > Image would show
      r.facts = frame_facts(*state);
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
