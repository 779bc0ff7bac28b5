// A flat applied to light frames: each light becomes
// (light - bias - dark) / (flat / median of the flat), streamed in bands of
// rows and written as 32-bit reals into a directory of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "combine/progress.h"
#include "state/outcome.h"

namespace skyflat {

struct ApplyRun {
  std::string flat;
  std::string bias;         // optional
  std::string dark;         // optional
  bool scale_dark = false;  // the dark times EXPTIME(light) / EXPTIME(dark)
  std::string output_dir;
  std::vector<std::string> lights;
  std::uint64_t memory = 1ull << 30;
};

struct Applied {
  std::vector<std::string> outputs;  // one per light, in order
  double flat_median = 0;
  std::int64_t bad_flat = 0;  // flat pixels 0, below 0 or missing: NaN in every output
};

// The output of light `name` in `dir`: its file name without the HDU and
// the FITS and compression suffixes, then ".fits".
std::string applied_name(const std::string& dir, const std::string& name);

// Checks every file and the output names first (a light's output may not
// be a light itself, nor another light's output): on any failure nothing
// is written. Progress: Step::combining with `index` lights of `count` done.
Outcome<Applied> apply_flat(const ApplyRun& run, const ProgressSink& progress);

}  // namespace skyflat
