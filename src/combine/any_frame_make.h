// A flat from frames of any FITS image type, in a memory budget: the
// frames' levels first (each frame read once more for its median when the
// scale asks for it), then the combination band by band, every band read
// from every frame, written to the flat file as it is done.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "combine/any_frame_combine.h"
#include "combine/any_frame_stats.h"
#include "combine/progress.h"
#include "combine/sky_options.h"
#include "state/outcome.h"

namespace skyflat {

struct AnyFrameRun {
  std::vector<std::string> frames;
  std::string output;
  CombineRule rule;
  FrameScale scale = FrameScale::mean;
  std::uint64_t memory = 1ull << 30;
  SkyOptions sky;  // calibration frames and source masks
};

// What was made.
struct AnyFrameMade {
  long width = 0;
  long height = 0;
  int frames = 0;
  long bands = 0;  // row bands
  long tiles = 0;  // column tiles across a band (1: whole rows)
  std::int64_t masked_everywhere = 0;  // pixels combined unmasked: no frame had them free
};

// Makes the flat and writes it to run.output. Progress: Step::reading for
// each frame's level, Step::combining with `index` regions of `count` done.
// On failure nothing is written and an existing output stays as it was.
Outcome<AnyFrameMade> any_frame_make(const AnyFrameRun& run, const ProgressSink& progress);

// The HISTORY text of the flat: method, scaling, clipping, frame count.
std::string any_frame_history(const AnyFrameRun& run);

const char* scale_name(FrameScale scale);

}  // namespace skyflat
