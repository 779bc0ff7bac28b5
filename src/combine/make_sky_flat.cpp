#include "combine/make_sky_flat.h"

#include <cmath>

#include "combine/pixel_combine.h"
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

// Pass 1: every entry into its own plane. Returns the failures, and the
// size of every frame read.
std::vector<Failure> read_pass(ProgramState& state, const std::vector<std::string>& entries,
                               WindowServices& services, std::vector<FrameSize>& sizes) {
  std::vector<Failure> failures;
  sizes.assign(entries.size(), FrameSize{});
  for (int k = 0; k < static_cast<int>(entries.size()); ++k) {
    state.frame_index = k;
    services.select_entry(k);
    state.file_name = entries[static_cast<std::size_t>(k)];
    services.progress_text(state.file_name);
    services.yield();
    if (auto failure = fits_file_read(state, state.file_name, /*copy_to_display=*/false))
      failures.push_back(*failure);
    else
      sizes[static_cast<std::size_t>(k)] = {state.naxis1, state.naxis2};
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

// Pass 2: the common level, and every frame scaled to it.
void pedestal_pass(ProgramState& state, int n, WindowServices& services) {
  const int width = walk_width(state);
  const int height = walk_height(state);
  state.mean_level = 0;
  services.progress_text("pedestal processing");
  for (int k = 0; k < n; ++k) {
    state.frame_index = k;
    state.mean_level += state.frame_mean[k];
    services.yield();
  }
  state.mean_level /= n;
  for (int k = 0; k < n; ++k) {
    state.frame_index = k;
    services.progress_text(pedestal_file_text(k));
    services.yield();
    scale_plane(state.frame_stack.plane(k), width, height, state.mean_level / state.frame_mean[k]);
  }
  state.frame_index = n;
}

// Pass 3: the flat, column by column.
void combine_pass(ProgramState& state, int n, int average_mode, WindowServices& services) {
  const int width = walk_width(state);
  CombineJob job;
  job.height = walk_height(state);
  job.median_position = median_position(n);
  for (int k = 0; k < n; ++k) job.planes.push_back(state.frame_stack.plane(k));
  for (int x = 0; x < width; ++x) {
    services.progress_text(percent_text(x, width));
    services.yield();
    if (average_mode == median_mode)
      combine_median_columns(job, x, x + 1, state.sky_flat);
    else
      combine_average_columns(job, x, x + 1, state.sky_flat);
  }
  for (int y = 0; y < job.height; ++y)
    for (int x = 0; x < width; ++x) state.display_image.at(x, y) = state.sky_flat.at(x, y);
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

  pedestal_pass(state, n, services);
  combine_pass(state, n, average_mode, services);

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
  auto failures = run(state, entries, average_mode, services);
  // Told after the progress window has closed and the main window is back.
  if (!failures.empty()) services.message_box(failures_text(failures));
  return failures;
}

}  // namespace skyflat
