/*
 * Builds a flat from any set of frames in two passes. The first finds each frame's level: the mean
 * or median, or 1 without scaling, taken through SkyFrames when bias, dark or masks are asked for,
 * or else by frame_stats on all workers. Factors then bring every frame to the mean level. The
 * second pass cuts the image into regions by band_plan; each worker reads every frame's region,
 * applies the sky adjustment, combines it and writes it into the AnyFlatFile. Workers share a
 * FirstFailure and a BufferPool, and the file is committed only when no region failed.
 */
#include "combine/any_frame_make.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>

#include "combine/band_plan.h"
#include "combine/sky_frames.h"
#include "combine/work_queue.h"
#include "fits/any_flat_write.h"
#include "fits/any_frame_set.h"
#include "state/short_number.h"

namespace skyflat {

namespace {

// Bands of the levels pass stay in the caches: the values CFITSIO has just
// decoded are summed before they reach main memory.
constexpr std::uint64_t stats_band_bytes = 256u << 10;

// The first failure of several threads, and whether one happened.
class FirstFailure {
 public:
  // Only the first failure is kept; any later ones are dropped.
  void set(const Failure& f) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = f;
  }
  bool any() {
    std::lock_guard lock(mutex_);
    return failure_.has_value();
  }
  std::optional<Failure> get() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  std::mutex mutex_;
  std::optional<Failure> failure_;
};

// Runs `count` tasks on `threads` workers, reporting each finished one.
void run_reporting(int count, int threads, const std::function<void(int)>& task, Step step,
                   const ProgressSink& progress) {
  WorkQueue queue(count, threads, task);
  for (int done = 0; done < count;) {
    done = queue.wait_for_more(done);
    // Each report carries the number of tasks done so far as its index.
    if (progress) progress(Progress{step, done, count});
  }
}

// Each frame's level by the scale asked for, read on all workers.
Outcome<std::vector<double>> frame_levels(AnyFrameSet& set, const AnyFrameRun& run, const ProgressSink& progress) {
  const int count = set.count();
  // Every level starts at 1.0, so an unscaled run gets a factor of 1 for each frame.
  std::vector<double> levels(static_cast<std::size_t>(count), 1.0);
  if (run.scale == FrameScale::none) return levels;
  const int threads = std::min(worker_count(), count);
  // The memory the set does not already hold is split evenly among the threads, and is 0 when the
  // set holds the whole budget or more.
  const std::uint64_t available = run.memory > set.held_bytes() ? run.memory - set.held_bytes() : 0;
  const std::uint64_t share = available / static_cast<std::uint64_t>(threads);
  // The band buffer, the values kept for the median's last sort (as many),
  // and the histograms.
  const std::uint64_t buffer = std::min<std::uint64_t>(
      stats_band_bytes, share > frame_stats_fixed_bytes ? (share - frame_stats_fixed_bytes) / 2 : 0);
  // Each frame has its own failure slot, so workers never write the same slot. The loop below
  // returns the failure of the lowest-numbered frame.
  std::vector<std::optional<Failure>> failures(static_cast<std::size_t>(count));
  const bool median = run.scale == FrameScale::median;
  run_reporting(
      count, threads,
      [&](int k) {
        auto stats = frame_stats(set, k, median, buffer);
        auto& failure = failures[static_cast<std::size_t>(k)];
        if (!stats) {
          failure = stats.failure();
          return;
        }
        const double level = median ? stats->median : stats->mean;
        if (stats->valid == 0)
          failure = Failure{set.name(k), "has no valid pixel: every value is BLANK or NaN"};
        else if (!(level > 0))
          failure = Failure{set.name(k), std::string("its ") + scale_name(run.scale) + " level is 0 or below (" +
                                             std::to_string(level) + "); it cannot be scaled"};
        // A level is stored even when its frame failed, but it is never used, because failures are
        // returned first.
        levels[static_cast<std::size_t>(k)] = level;
      },
      Step::reading, progress);
  for (const auto& f : failures)
    if (f) return *f;
  return levels;
}

// One thread's buffers for pass 2.
struct BandBuffers {
  BandBuffers(int frames, std::size_t pixels)
      : values(static_cast<std::size_t>(frames) * pixels), flat(pixels), scratch(frames, pixels) {}
  // frames × pixels doubles, frame-major, as combine_pixels reads them.
  std::vector<double> values;
  std::vector<float> flat;
  CombineScratch scratch;
};

class BufferPool {
 public:
  BufferPool(int count, int frames, std::size_t pixels) : frames_(frames), pixels_(pixels) {
    free_.reserve(static_cast<std::size_t>(count));
  }
  std::unique_ptr<BandBuffers> take() {
    std::lock_guard lock(mutex_);
    // A new buffer set is made only when none is free, so buffers are reused across items.
    if (free_.empty()) return std::make_unique<BandBuffers>(frames_, pixels_);
    auto b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void give(std::unique_ptr<BandBuffers> b) {
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(b));
  }

 private:
  int frames_;
  std::size_t pixels_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<BandBuffers>> free_;
};

}  // namespace

const char* scale_name(FrameScale scale) {
  switch (scale) {
    case FrameScale::mean: return "mean";
    case FrameScale::median: return "median";
    case FrameScale::none: return "none";
  }
  return "?";
}

std::string any_frame_history(const AnyFrameRun& run) {
  std::string text = std::string("skyflat: ") + (run.rule.method == CombineMethod::median ? "median" : "average") +
                     " of " + std::to_string(run.frames.size()) + " frames, scale " + scale_name(run.scale);
  // A --reject minmax:1,1 run adds ", minmax rejection of 1 low and 1 high".
  if (run.rule.reject_low + run.rule.reject_high > 0)
    text += ", minmax rejection of " + std::to_string(run.rule.reject_low) + " low and " +
            std::to_string(run.rule.reject_high) + " high";
  const std::string high = run.rule.sigma_high > 0 ? "," + short_number(run.rule.sigma_high) : "";
  text += run.rule.sigma > 0 ? ", sigma clip " + short_number(run.rule.sigma) + high + " (10 rounds)" : ", no clipping";
  // This clause mirrors the even_median_mean choice in any_frame_make.
  if (run.sky.mask && run.rule.method == CombineMethod::median) text += ", of an even number the mean of the middle two";
  return text + ", +1, floor 1" + sky_history(run.sky);
}

Outcome<AnyFrameMade> any_frame_make(const AnyFrameRun& run, const ProgressSink& progress) {
  if (run.frames.empty()) return Failure{"", "no frames to combine"};
  auto opened = AnyFrameSet::open(run.frames, run.memory);
  if (!opened) return opened.failures();
  AnyFrameSet& set = *opened.value();
  const int count = set.count();

  // Masks leave each pixel its own number of values, often even: the
  // upper of the two middle values would lift the flat wherever a mask lies.
  CombineRule rule = run.rule;
  // The mean of the middle two is used only when masking is on.
  rule.even_median_mean = run.sky.mask;

  // Calibration frames and source masks: each frame read whole first.
  std::unique_ptr<SkyFrames> sky;
  if (run.sky.active()) {
    auto opened_sky = SkyFrames::open(set, run.sky, run.memory);
    if (!opened_sky) return opened_sky.failures();
    sky = std::move(opened_sky).value();
  }
  auto levels = sky ? sky->measure(run.scale, progress) : frame_levels(set, run, progress);
  if (!levels) return levels.failures();
  // The calibration frames count toward the plan and the buffer sizes, but not toward the frames
  // that are combined.
  const int extra = sky ? sky->calibration_count() : 0;
  double level_sum = 0;
  for (double level : levels.value()) level_sum += level;
  // Levels of 100 and 300 give a mean of 200 and factors of 2 and about 0.667, which brings both
  // frames to 200.
  const double mean_level = level_sum / count;
  std::vector<double> factors(static_cast<std::size_t>(count));
  for (int k = 0; k < count; ++k)
    factors[static_cast<std::size_t>(k)] = mean_level / levels.value()[static_cast<std::size_t>(k)];

  auto planned = band_plan({set.width(), set.height(), count + extra, worker_count(), run.memory,
                            set.held_bytes() + (sky ? sky->held_bytes() : 0)});
  if (!planned) return planned.failures();
  const BandPlan& plan = planned.value();
  // The item count has to fit in an int for run_reporting.
  if (plan.items() > INT_MAX) return Failure{"", "the memory budget of " + memory_text(run.memory) + " cuts the image into too many pieces; give more --memory"};

  // The flat takes the optics cards of frame 0.
  AnyFlatDescription description{set.width(), set.height(), count, fits_date_now(), any_frame_history(run),
                                 set.shape(0).optics_cards};
  auto created = AnyFlatFile::create(run.output, description);
  if (!created) return created.failures();
  AnyFlatFile& flat = *created.value();

  BufferPool pool(plan.threads, count + extra, static_cast<std::size_t>(plan.rows * plan.columns));
  FirstFailure failure;
  run_reporting(
      static_cast<int>(plan.items()), plan.threads,
      [&](int item) {
        // Once any region has failed, the remaining items return without reading anything.
        if (failure.any()) return;
        const Region r = plan.region(item);
        const auto pixels = static_cast<std::size_t>(r.rows * r.columns);
        auto buffers = pool.take();
        for (int k = 0; k < count; ++k) {
          // Frame k's region goes to offset k × pixels.
          auto read = set.read(k, r.x0, r.y0, r.columns, r.rows, buffers->values.data() + static_cast<std::size_t>(k) * pixels);
          if (!read) {
            failure.set(read.failure());
            // Each early return hands its buffers back to the pool, so they can be reused.
            pool.give(std::move(buffers));
            return;
          }
        }
        if (sky)
          if (auto adjusted = sky->adjust(r, buffers->values.data(), pixels); !adjusted) {
            failure.set(adjusted.failure());
            pool.give(std::move(buffers));
            return;
          }
        combine_pixels(rule, buffers->values.data(), pixels, count, factors.data(), buffers->flat.data(),
                       buffers->scratch);
        if (auto written = flat.write(r.x0, r.y0, r.columns, r.rows, buffers->flat.data()); !written)
          failure.set(written.failure());
        pool.give(std::move(buffers));
      },
      Step::combining, progress);
  // Commit is reached only when no region failed.
  if (auto f = failure.get()) return *f;
  if (auto committed = flat.commit(); !committed) return committed.failures();
  // Masks are saved only after the flat has been committed.
  if (sky)
    if (auto saved = sky->save_masks(); !saved) return saved.failures();
  return AnyFrameMade{set.width(), set.height(), count, plan.bands, plan.tiles, sky ? sky->masked_everywhere() : 0};
}

}  // namespace skyflat
