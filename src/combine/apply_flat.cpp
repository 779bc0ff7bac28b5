/*
 * Corrects every light with a flat and an optional bias and dark, checking sizes, output names and
 * the flat before any output is made. apply_flat opens the lights and the masters as two frame
 * sets, measures the flat's median with frame_stats, then sizes a band of rows from the memory the
 * sets leave, shared among the threads. A work queue hands each light to one thread, which reads
 * that light's band and every master's band, computes the pixels and streams the rows into the
 * light's own output file, committing it at the end. The calling thread reports progress as lights
 * finish, then returns the first failure in light order or the result.
 */
#include "combine/apply_flat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <optional>
#include <set>

#include "combine/any_frame_stats.h"
#include "combine/band_plan.h"
#include "combine/work_queue.h"
#include "fits/any_frame_set.h"
#include "fits/fits_keyword.h"
#include "fits/frame_name.h"
#include "fits/real_image_write.h"
#include "fits/same_file.h"
#include "state/short_number.h"

namespace skyflat {

namespace {

// A band's buffers stay near this size: the values stay in the caches.
constexpr std::uint64_t preferred_band_bytes = 4u << 20;

std::string size_text(const AnyFrameSet& set) {
  return std::to_string(set.width()) + " x " + std::to_string(set.height()) + " pixels";
}

}  // namespace

std::string applied_name(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / (frame_stem(name) + ".fits")).string();
}

Outcome<Applied> apply_flat(const ApplyRun& run, const ProgressSink& progress) {
  if (run.lights.empty()) return Failure{"", "no light frames to correct"};
  std::error_code error;
  if (!std::filesystem::is_directory(run.output_dir, error))
    return Failure{run.output_dir, "is not a directory; --output-dir needs an existing one"};
  // Lights, flat and calibration frames: all one size.
  auto lights = AnyFrameSet::open(run.lights, run.memory / 4);
  if (!lights) return lights.failures();
  AnyFrameSet& set = *lights.value();
  // Slot order in the master set: the flat at 0, the bias at 1 when given, the dark last; the
  // slots below depend on it.
  std::vector<std::string> masters{run.flat};
  if (!run.bias.empty()) masters.push_back(run.bias);
  if (!run.dark.empty()) masters.push_back(run.dark);
  auto opened_masters = AnyFrameSet::open(masters, run.memory / 4);
  if (!opened_masters) return opened_masters.failures();
  AnyFrameSet& master = *opened_masters.value();
  if (master.width() != set.width() || master.height() != set.height())
    return Failure{run.flat, "is " + size_text(master) + " but " + set.name(0) + " is " + size_text(set) +
                                 "; the flat and the lights must have one size"};
  const int bias_slot = run.bias.empty() ? -1 : 1;
  // The dark is the last slot: 1 with flat and dark only, 2 with bias as well.
  const int dark_slot = run.dark.empty() ? -1 : master.count() - 1;
  // Outputs: distinct, and none of them an input.
  Applied applied;
  std::set<std::string> seen;
  for (int k = 0; k < set.count(); ++k) {
    const std::string out = applied_name(run.output_dir, set.name(k));
    // A failed insert means two lights share a stem and would write to one path.
    if (!seen.insert(out).second)
      return Failure{set.name(k), "its output " + out + " would be another light's output"};
    for (const auto& input : run.lights)
      if (same_file(out, input)) return Failure{input, "would be overwritten by its output; choose another --output-dir"};
    for (const auto& input : masters)
      if (same_file(out, input)) return Failure{input, "would be overwritten by an output; choose another --output-dir"};
    applied.outputs.push_back(out);
  }
  // Factors start at 1, so an unscaled dark is subtracted as it is.
  std::vector<double> dark_factors(static_cast<std::size_t>(set.count()), 1.0);
  if (run.scale_dark) {
    if (run.dark.empty()) return Failure{"", "--scale-dark needs --dark"};
    auto dark_time = exposure_time(run.dark);
    if (!dark_time) return dark_time.failures();
    // The negated test also rejects a NaN time.
    if (!(dark_time.value() > 0)) return Failure{run.dark, "has EXPTIME 0 or below; it cannot scale the dark"};
    for (int k = 0; k < set.count(); ++k) {
      auto t = exposure_time(set.name(k));
      if (!t) return t.failures();
      // A 300 s light with a 60 s dark gets factor 5.
      dark_factors[static_cast<std::size_t>(k)] = t.value() / dark_time.value();
    }
  }
  auto flat_stats = frame_stats(master, 0, true, 1u << 20);
  if (!flat_stats) return flat_stats.failures();
  // Also catches NaN, which frame_stats leaves as the median when the flat has no valid values.
  if (!(flat_stats->median > 0))
    return Failure{run.flat, "its median is " + short_number(flat_stats->median, 9) + "; a flat's median must be above 0"};
  applied.flat_median = flat_stats->median;

  // Bands: the light's values, the masters', and the result, per thread.
  const long width = set.width();
  const long height = set.height();
  const int threads = std::min(worker_count(), set.count());
  // Per pixel, 8 bytes for the light, 8 for each master and 4 for the float output: width 4000
  // with three masters gives 4000 x 36 = 144000 bytes.
  const std::uint64_t row_bytes = static_cast<std::uint64_t>(width) * (8 * (1 + master.count()) + 4);
  const std::uint64_t held = set.held_bytes() + master.held_bytes();
  // 0 when the sets already hold the whole budget, which the next check turns into a failure.
  const std::uint64_t share = run.memory > held ? (run.memory - held) / static_cast<std::uint64_t>(threads) : 0;
  if (share < row_bytes)
    return Failure{"", "one row of a light and its masters needs " + memory_text(row_bytes * threads + held) +
                           "; give more --memory"};
  // With the 4 MiB preference and 144000-byte rows: 4194304 / 144000 = 29 rows, clamped to at
  // least 1 and at most the height.
  const long rows = std::clamp(static_cast<long>(std::min(share, preferred_band_bytes) / row_bytes), 1L, height);

  std::string history = "skyflat: (" + std::string("light") + (run.bias.empty() ? "" : " - " + run.bias) +
                        (run.dark.empty() ? "" : " - " + run.dark + (run.scale_dark ? " x EXPTIME ratio" : "")) +
                        ") / (" + run.flat + " / " + short_number(applied.flat_median, 9) + ")";
  // One slot per light, so threads record failures without sharing a slot.
  std::vector<std::optional<Failure>> failures(static_cast<std::size_t>(set.count()));
  std::atomic<std::int64_t> bad_flat{0};
  WorkQueue queue(set.count(), threads, [&](int k) {
    auto& failure = failures[static_cast<std::size_t>(k)];
    auto file = RealImageFile::create(applied.outputs[static_cast<std::size_t>(k)], width, height, set.name(k), history);
    if (!file) {
      failure = file.failure();
      return;
    }
    const auto band = static_cast<std::size_t>(rows * width);
    std::vector<double> light(band), masters_band(band * static_cast<std::size_t>(master.count()));
    std::vector<float> out(band);
    std::int64_t bad = 0;
    for (long y = 0; y < height; y += rows) {
      const long n = std::min(rows, height - y);
      const auto pixels = static_cast<std::size_t>(n * width);
      if (auto read = set.read(k, 0, y, width, n, light.data()); !read) {
        failure = read.failure();
        return;
      }
      for (int s = 0; s < master.count(); ++s)
        if (auto read = master.read(s, 0, y, width, n, masters_band.data() + static_cast<std::size_t>(s) * pixels); !read) {
          failure = read.failure();
          return;
        }
      const double* flat = masters_band.data();
      const double* bias = bias_slot < 0 ? nullptr : masters_band.data() + static_cast<std::size_t>(bias_slot) * pixels;
      const double* dark = dark_slot < 0 ? nullptr : masters_band.data() + static_cast<std::size_t>(dark_slot) * pixels;
      const double dark_factor = dark_factors[static_cast<std::size_t>(k)];
      for (std::size_t p = 0; p < pixels; ++p) {
        const double f = flat[p];
        // The negated test catches NaN; isfinite rejects +infinity. Such pixels become NaN in the
        // output.
        if (!(f > 0) || !std::isfinite(f)) {
          ++bad;
          out[p] = std::nanf("");
          continue;
        }
        double v = light[p];
        if (bias) v -= bias[p];
        if (dark) v -= dark[p] * dark_factor;
        // The flat divided by its median has median 1: a flat pixel at twice the median halves the
        // corrected value.
        out[p] = static_cast<float>(v / (f / applied.flat_median));
      }
      if (auto written = file->write_rows(y, n, out.data()); !written) {
        failure = written.failure();
        return;
      }
    }
    if (auto committed = file->commit(); !committed) {
      failure = committed.failure();
      return;
    }
    // The bad-pixel count depends only on the flat, so one light's count serves for all; light 0
    // is reached only when its whole file was written.
    if (k == 0) bad_flat = bad;
  });
  // Loops until every light has finished, reporting the finished count each time it moves.
  for (int done = 0; done < set.count();) {
    done = queue.wait_for_more(done);
    if (progress) progress(Progress{Step::combining, done, set.count()});
  }
  // Looked at only after all lights are done; the lowest-numbered failing light decides what is
  // returned.
  for (const auto& f : failures)
    if (f) return *f;
  applied.bad_flat = bad_flat.load();
  return applied;
}

}  // namespace skyflat
