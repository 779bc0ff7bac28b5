// The sky-flat combination, streamed: pass 1 reads every listed frame once,
// in list order, for its checks and its level; the levels give the common
// level and each frame's factor to it ("pedestal processing"); pass 2 reads
// bands of rows from every frame, scales them and combines them pixel by
// pixel by median or average into the flat, adds 1 and raises every value
// below 1 to 1. Only a band of every frame is held at a time, one band per
// worker thread, so memory does not grow with the number of frames.
#pragma once

#include <string>
#include <vector>

#include "combine/progress.h"
#include "fits/fits_file_read.h"
#include "state/image.h"
#include "state/outcome.h"

namespace skyflat {

enum class Method { median, average };

// The most frames one run combines (the light frame list's capacity).
inline constexpr int max_run_frames = 250;

// Int(last_frame / 2 + 0.5): the position of the sorted values the median
// takes (the upper middle for an even count).
int median_position(int frame_count);

// The rows of a band the engine reads and combines at once, and several
// bands for every worker thread. The median holds a band of every frame at
// once: about 3 MB of data words in all. The average adds one frame's band
// after the other to its sums: about 128 kB of one frame's words.
int band_rows_for(Method method, int frames, int width, int height, int threads);

// How a run is carried out; 0 lets the engine choose. The result does not
// depend on these.
struct MakeOptions {
  int band_rows = 0;  // rows per band
  int threads = 0;    // worker threads
  // Most frame files kept open together; a run with more frames opens each
  // file for each band it reads instead.
  int open_files = 0;
};

struct SkyFlat {
  int width = 0;
  int height = 0;
  std::vector<double> values;       // width x height, row after row
  std::vector<double> frame_means;  // the level of every frame, in list order
  double mean_level = 0;            // the mean of the frame levels
  Frame last_frame;                 // header, level and range of the last frame (no pixels)

  ImageView view() const { return packed_view(values, width, height); }
};

// Makes the flat of the frames `paths` (in list order). `progress` hears,
// in this order: reading 0..N-1 (before each frame is read), pedestal
// 0..N-1, pedestal_file 0..N-1, then combining for every column 0..width-1
// as that share of the image is done.
//
// Nothing is combined, and the failures are given (each naming its file),
// when the list is empty or longer than max_run_frames, a frame cannot be
// read or is rejected, the frames differ in size, a frame's level is 0 or
// below, or a frame changed between the passes.
Outcome<SkyFlat> make_sky_flat(const std::vector<std::string>& paths, Method method,
                               const ProgressSink& progress, const MakeOptions& options = {});

}  // namespace skyflat
