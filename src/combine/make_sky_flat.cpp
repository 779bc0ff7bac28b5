#include "combine/make_sky_flat.h"

#include <cmath>
#include <new>
#include <optional>
#include <utility>

#include "combine/pixel_combine.h"
#include "combine/work_queue.h"
#include "fits/file_bytes.h"
#include "fits/fits_file_read.h"
#include "fits/fits_value.h"

namespace skyflat {

namespace {

struct FrameSize {
  double width = 0;
  double height = 0;
  bool operator==(const FrameSize&) const = default;
};

std::string size_text(const FrameSize& s) {
  return std::to_string(static_cast<int>(s.width)) + " x " + std::to_string(static_cast<int>(s.height));
}

// Marks the state busy and shows the run's windows for as long as it lasts.
class RunScope {
 public:
  RunScope(ProgramState& state, WindowServices& services) : state_(state), services_(services) {
    state_.run_in_progress = true;
    services_.run_shown(true);
  }
  ~RunScope() {
    services_.run_shown(false);
    state_.run_in_progress = false;
  }
  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  ProgramState& state_;
  WindowServices& services_;
};

// One frame as a worker thread reads it: parsed and checked, its pixels
// decoded into its plane. The state's other fields are set later, in list
// order, by the calling thread.
struct FrameRead {
  std::optional<Failure> failure;
  FitsHeader header;
  PixelStats stats;
};

FrameRead read_frame(FrameStack& stack, const std::string& path, int plane) {
  // One buffer per worker thread, reused from frame to frame.
  thread_local std::vector<unsigned char> bytes;
  FrameRead r;
  if (auto why = file_bytes_read(path, bytes); !why.empty()) {
    r.failure = Failure{path, why};
    return r;
  }
  if (auto why = fits_frame_parse(bytes, r.header); !why.empty()) {
    r.failure = Failure{path, why};
    return r;
  }
  r.stats = fits_pixels_store(bytes.data() + r.header.data_offset(), static_cast<int>(r.header.naxis1),
                              static_cast<int>(r.header.naxis2), column_capacity, stack.plane(plane),
                              nullptr);
  return r;
}

// Pass 1: every entry into its own plane. Worker threads read the frames
// ahead; the progress texts and yields come here, frame by frame, and each
// frame's header and level enter the state in list order. Returns the
// failures, and the size of every frame read.
std::vector<Failure> read_pass(ProgramState& state, const std::vector<std::string>& entries,
                               WindowServices& services, std::vector<FrameSize>& sizes) {
  const int n = static_cast<int>(entries.size());
  std::vector<Failure> failures;
  sizes.assign(entries.size(), FrameSize{});
  std::vector<FrameRead> reads(entries.size());
  WorkQueue queue(n, worker_count(), [&](int k) {
    try {
      reads[static_cast<std::size_t>(k)] = read_frame(state.frame_stack, entries[static_cast<std::size_t>(k)], k);
    } catch (const std::bad_alloc&) {
      reads[static_cast<std::size_t>(k)].failure = Failure{entries[static_cast<std::size_t>(k)], "out of memory"};
    }
  });
  for (int k = 0; k < n; ++k) {
    state.frame_index = k;
    services.select_entry(k);
    state.file_name = entries[static_cast<std::size_t>(k)];
    services.progress_text(state.file_name);
    services.yield();
    queue.wait_for(k);
    FrameRead& r = reads[static_cast<std::size_t>(k)];
    if (r.failure) {
      failures.push_back(*r.failure);
    } else {
      fits_frame_facts_store(state, r.header, r.stats, k);
      sizes[static_cast<std::size_t>(k)] = {state.naxis1, state.naxis2};
    }
    r = FrameRead{};
  }
  return failures;
}

// Frames that cannot be combined with the others: another size than the
// first frame's, or a level that cannot be scaled.
std::vector<Failure> combinability(const ProgramState& state, const std::vector<std::string>& entries,
                                   const std::vector<FrameSize>& sizes) {
  std::vector<Failure> failures;
  for (std::size_t k = 1; k < entries.size(); ++k)
    if (!(sizes[k] == sizes[0]))
      failures.push_back({entries[k], "frame is " + size_text(sizes[k]) + " pixels, but " +
                                          entries[0] + " is " + size_text(sizes[0]) +
                                          ": all frames of a flat must have one size"});
  for (std::size_t k = 0; k < entries.size(); ++k)
    if (!(state.frame_mean[k] > 0))
      failures.push_back({entries[k], "mean level" + number_text(state.frame_mean[k]) +
                                          " is not above 0, so the frame cannot be scaled to "
                                          "the common level"});
  return failures;
}

// Pass 2: the common level, and every frame's factor to it. The factors
// are applied in pass 3, as the values are loaded for combining, which
// leaves each plane value exactly as scaling it here would.
std::vector<double> pedestal_pass(ProgramState& state, int n, WindowServices& services) {
  state.mean_level = 0;
  services.progress_text("pedestal processing");
  for (int k = 0; k < n; ++k) {
    state.frame_index = k;
    state.mean_level += state.frame_mean[k];
    services.yield();
  }
  state.mean_level /= n;
  std::vector<double> factors;
  for (int k = 0; k < n; ++k) {
    state.frame_index = k;
    services.progress_text(pedestal_file_text(k));
    services.yield();
    factors.push_back(state.mean_level / state.frame_mean[k]);
  }
  state.frame_index = n;
  return factors;
}

// Pass 3: the flat. Worker threads combine it row by row; the progress
// texts, one for every column as before, follow the share of the image that
// is done, and the yields stay on this thread.
void combine_pass(ProgramState& state, int n, std::vector<double> factors, int average_mode,
                  WindowServices& services) {
  const int width = walk_width(state);
  const int height = walk_height(state);
  CombineJob job;
  job.width = width;
  job.median_position = median_position(n);
  job.factors = std::move(factors);
  for (int k = 0; k < n; ++k) job.planes.push_back(state.frame_stack.plane(k));
  job.flat = &state.sky_flat;
  job.display = &state.display_image;

  WorkQueue queue(height, worker_count(), [&](int y) {
    if (average_mode == median_mode) {
      thread_local std::vector<double> buffer;
      if (buffer.size() < median_tile_buffer(n).size()) buffer = median_tile_buffer(n);
      combine_median_row(job, y, median_tile(buffer));
    } else {
      combine_average_row(job, y);
    }
  });
  int rows_done = 0;
  for (int x = 0; x < width; ++x) {
    // Column x's text is due once x / width of the rows are combined.
    while (static_cast<long>(rows_done) * width < static_cast<long>(x) * height)
      rows_done = queue.wait_for_more(rows_done);
    services.progress_text(percent_text(x, width));
    services.yield();
  }
  while (rows_done < height) rows_done = queue.wait_for_more(rows_done);
}

}  // namespace

int median_position(int frame_count) {
  const int last_frame = frame_count - 1;
  return static_cast<int>(std::floor(last_frame / 2.0 + 0.5));
}

std::string pedestal_file_text(int k) { return "pedestal processing / file" + number_text(k); }

std::string percent_text(int x, int width) {
  const double p = std::floor(static_cast<double>(x) / width * 100 + 0.5);
  return number_text(p) + " %";
}

namespace {

std::vector<Failure> run(ProgramState& state, const std::vector<std::string>& entries,
                         int average_mode, WindowServices& services) {
  if (state.run_in_progress) return {{"", "A combination is already running."}};
  if (entries.empty()) return {{"", "The light frame list is empty: add frames first."}};
  if (entries.size() > static_cast<std::size_t>(max_run_frames))
    return {{"", std::to_string(entries.size()) + " frames given; at most " +
                     std::to_string(max_run_frames) + " can be combined."}};

  RunScope scope(state, services);
  const int n = static_cast<int>(entries.size());
  std::vector<FrameSize> sizes;
  if (auto failures = read_pass(state, entries, services, sizes); !failures.empty()) return failures;
  if (auto failures = combinability(state, entries, sizes); !failures.empty()) return failures;

  auto factors = pedestal_pass(state, n, services);
  combine_pass(state, n, std::move(factors), average_mode, services);

  state.flat_origin.made = true;
  state.flat_origin.width = walk_width(state);
  state.flat_origin.height = walk_height(state);
  state.flat_origin.header_cards.assign(state.header_card.begin() + 1,
                                        state.header_card.begin() + 1 + state.header_card_count);
  return {};
}

}  // namespace

std::vector<Failure> make_sky_flat(ProgramState& state, const std::vector<std::string>& entries,
                                   int average_mode, WindowServices& services) {
  return run(state, entries, average_mode, services);
}

}  // namespace skyflat
