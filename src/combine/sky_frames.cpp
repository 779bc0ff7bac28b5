/*
 * Prepares the sky frames for the combination in two phases. open checks the options against each
 * other and the files, opens bias and dark into calibration slots, and forms each frame's dark
 * factor from EXPTIME. measure then runs measure_one for the frames on worker threads: each reads
 * one frame whole, band by band, calibrated, masks its sources and takes its level. The masks in
 * masks_ and the levels in sky_ are what adjust later uses, band by band, on the combination's
 * values, and what keep_faintest and save_masks read. So measure must come before them.
 */
#include "combine/sky_frames.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "combine/frame_buffers.h"
#include "combine/kept_sum.h"
#include "combine/work_queue.h"
#include "fits/fits_keyword.h"
#include "fits/frame_name.h"
#include "state/short_number.h"

namespace skyflat {

namespace {

// Rows of a frame read at a time in the measuring pass: about 1 MB.
constexpr std::uint64_t pass_band_bytes = 1u << 20;

// values -= bias + factor x dark, where they are given.
void subtract(double* values, std::size_t n, const double* bias, const double* dark, double factor) {
  if (bias)
    for (std::size_t i = 0; i < n; ++i) values[i] -= bias[i];
  // The dark is weighted by the frame's factor, which stays 1 unless --scale-dark set it to the
  // exposure ratio.
  if (dark)
    for (std::size_t i = 0; i < n; ++i) values[i] -= dark[i] * factor;
}

std::string size_text(long width, long height) {
  return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Rows of a frame read at a time in the measuring pass: about 1 MB, and no
// more than the frame.
long pass_rows(long width, long height) {
  // For example, width 2048 gives 1048576 / 8 / 2048 = 64 rows; a width above 131072 gives 0,
  // raised to 1; a frame shorter than the band gives its height.
  return std::clamp(static_cast<long>(pass_band_bytes / 8 / static_cast<std::uint64_t>(width)), 1L, height);
}

}  // namespace

// Used both by open, to find two frames that would share a mask file, and by save_masks, to write
// them.
std::string mask_file_name(const std::string& dir, const std::string& name) {
  return (std::filesystem::path(dir) / (frame_stem(name) + ".mask.fits")).string();
}

Outcome<std::unique_ptr<SkyFrames>> SkyFrames::open(AnyFrameSet& frames, const SkyOptions& options,
                                                    std::uint64_t memory) {
  // The constructor is private, so make_unique cannot reach it.
  std::unique_ptr<SkyFrames> sky(new SkyFrames(frames, options, memory));
  const int count = frames.count();
  if (options.calibrates()) {
    // Slots follow the order pushed: bias alone or dark alone take slot 0; both give bias 0 and
    // dark 1. Reads place slot s at calibration + s × n.
    std::vector<std::string> names;
    if (!options.bias.empty()) {
      sky->bias_slot_ = static_cast<int>(names.size());
      names.push_back(options.bias);
    }
    if (!options.dark.empty()) {
      sky->dark_slot_ = static_cast<int>(names.size());
      names.push_back(options.dark);
    }
    auto opened = AnyFrameSet::open(names, memory);
    if (!opened) return opened.failures();
    sky->calibration_ = std::move(opened).value();
    for (int s = 0; s < sky->calibration_->count(); ++s)
      if (sky->calibration_->width() != frames.width() || sky->calibration_->height() != frames.height())
        return Failure{names[static_cast<std::size_t>(s)],
                       "is " + size_text(sky->calibration_->width(), sky->calibration_->height()) + " but " +
                           frames.name(0) + " is " + size_text(frames.width(), frames.height()) +
                           "; calibration frames must have the frames' size"};
  }
  // Filled for every frame even without --scale-dark, since read_calibrated and adjust index it
  // for each frame.
  sky->dark_factors_.assign(static_cast<std::size_t>(count), 1.0);
  if (options.scale_dark) {
    if (options.dark.empty()) return Failure{"", "--scale-dark needs --dark"};
    auto dark_time = exposure_time(options.dark);
    if (!dark_time) return dark_time.failures();
    // Written as !(t > 0) so that a NaN exposure time is refused too.
    if (!(dark_time.value() > 0))
      return Failure{options.dark, "has EXPTIME = " + short_number(dark_time.value()) + "; it cannot scale the dark"};
    for (int k = 0; k < count; ++k) {
      auto t = exposure_time(frames.name(k));
      if (!t) return t.failures();
      // A 60 s frame with a 30 s dark gives 2: the dark is subtracted twice over.
      sky->dark_factors_[static_cast<std::size_t>(k)] = t.value() / dark_time.value();
    }
  }
  if (options.everywhere != MaskedEverywhere::unmasked && !options.mask)
    return Failure{"", "--masked-everywhere needs --mask-sources"};
  if (!options.save_masks.empty()) {
    if (!options.mask) return Failure{"", "--save-masks needs --mask-sources"};
    std::error_code error;
    if (!std::filesystem::is_directory(options.save_masks, error))
      return Failure{options.save_masks, "is not a directory; --save-masks needs an existing one"};
    // Checked before anything is written, so that no frame's mask can overwrite another's: names
    // that differ only in what frame_stem drops collide here.
    std::set<std::string> seen;
    for (int k = 0; k < count; ++k)
      if (!seen.insert(mask_file_name(options.save_masks, frames.name(k))).second)
        return Failure{frames.name(k), "its mask would be written over another frame's (" +
                                           mask_file_name(options.save_masks, frames.name(k)) + ")"};
  }
  // Masks exist only when masking; save_masks needs them, and open has already refused
  // --save-masks without --mask-sources.
  if (options.mask) sky->masks_.resize(static_cast<std::size_t>(count));
  sky->sky_.resize(static_cast<std::size_t>(count));
  return sky;
}

int SkyFrames::calibration_count() const { return calibration_ ? calibration_->count() : 0; }

// Counts a full-size mask for every frame even before measure fills them, so the budget in measure
// reserves their room from the start.
std::uint64_t SkyFrames::held_bytes() const {
  std::uint64_t bytes = calibration_ ? calibration_->held_bytes() : 0;
  if (options_.mask)
    bytes += static_cast<std::uint64_t>(frames_.count()) * source_mask_bytes(frames_.width(), frames_.height());
  return bytes;
}

// calibration must hold calibration_count() × rows × width values, one block of rows × width per
// slot.
Status SkyFrames::read_calibrated(int k, long y0, long rows, double* values, double* calibration) {
  const long width = frames_.width();
  const auto n = static_cast<std::size_t>(rows * width);
  if (auto read = frames_.read(k, 0, y0, width, rows, values); !read) return read;
  for (int s = 0; s < calibration_count(); ++s)
    if (auto read = calibration_->read(s, 0, y0, width, rows, calibration + static_cast<std::size_t>(s) * n); !read)
      return read;
  subtract(values, n, bias_slot_ >= 0 ? calibration + static_cast<std::size_t>(bias_slot_) * n : nullptr,
           dark_slot_ >= 0 ? calibration + static_cast<std::size_t>(dark_slot_) * n : nullptr,
           dark_factors_[static_cast<std::size_t>(k)]);
  return Done{};
}

Outcome<FrameSky> SkyFrames::measure_one(int k, FrameScale scale, float* frame) {
  const long width = frames_.width();
  const long height = frames_.height();
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  const long rows = pass_rows(width, height);
  {
    // The band buffers live only in this block, so they are freed before the masking below;
    // measure budgets band × (1 + calibration_count()) bytes for them.
    std::vector<double> values(static_cast<std::size_t>(rows * width));
    std::vector<double> calibration(static_cast<std::size_t>(rows * width * calibration_count()));
    for (long y = 0; y < height; y += rows) {
      const long n = std::min(rows, height - y);
      if (auto read = read_calibrated(k, y, n, values.data(), calibration.data()); !read) return read.failures();
      // Stored as float, 4 bytes per pixel, as measure's per_pixel assumes.
      std::transform(values.begin(), values.begin() + n * width, frame + y * width,
                     [](double v) { return static_cast<float>(v); });
    }
  }
  FrameSky result;
  result.pixels = static_cast<std::int64_t>(pixels);
  // NaN stays when not masking; the masking branch replaces it.
  result.sky.background = result.sky.sigma = std::nan("");
  const SourceMask* mask = nullptr;
  if (options_.mask) {
    if (options_.rule.box > 0) {
      const SkyMap map = sky_map(frame, width, height, options_.rule.box);
      // With boxes the map's valid count is left 0 here and set at the end to the frame's finite
      // pixels.
      result.sky = SkyBackground{map.background, map.sigma, 0};  // valid: counted with the level below
      masks_[static_cast<std::size_t>(k)] = find_sources(frame, width, height, map, options_.rule);
    } else {
      result.sky = clipped_background(frame, pixels);
      masks_[static_cast<std::size_t>(k)] = find_sources(frame, width, height, result.sky, options_.rule);
    }
    mask = &masks_[static_cast<std::size_t>(k)];
    result.masked = mask->count();
  }
  std::int64_t valid = 0;
  if (scale == FrameScale::median) {
    valid = std::count_if(frame, frame + pixels, [](float v) { return std::isfinite(v); });
    // The kept values in frame order: each value is written at the end and
    // counted only when kept, into room for every valid one and one more
    // (no growth, no copy).
    std::vector<float> values(static_cast<std::size_t>(valid) + 1);
    std::size_t n = 0;
    const std::uint64_t* bits = mask ? mask->words() : nullptr;
    for (std::size_t i = 0; i < pixels; ++i) {
      const float v = frame[i];
      values[n] = v;
      // Pixel i's mask bit is bit i & 63 of word i >> 6: pixel 130 is bit 2 of word 2. Only
      // finite, unmasked values advance n.
      n += std::isfinite(v) && !(bits && ((bits[i >> 6] >> (i & 63)) & 1u));
    }
    values.resize(n);
    result.level_values = static_cast<std::int64_t>(values.size());
    if (!values.empty()) {
      // For an even count this takes the upper middle value: with 4 kept values, index 2, the
      // third smallest.
      std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2), values.end());
      result.level = values[values.size() / 2];
    }
  } else {
    // Summed row by row, so the sum does not depend on any band.
    double sum = 0;
    const std::uint64_t* bits = mask ? mask->words() : nullptr;
    for (long y = 0; y < height; ++y) {
      // The mask offset y × width indexes the mask's bits by pixel across the whole frame, not by
      // row.
      const KeptSum row = kept_sum(frame + y * width, width, bits, static_cast<std::uint64_t>(y * width));
      sum += row.sum;
      valid += row.finite;
      result.level_values += row.kept;
    }
    // 0 when nothing was kept; measure then refuses the frame unless the scale is none.
    result.level = result.level_values ? sum / static_cast<double>(result.level_values) : 0;
    // With no scaling the level is forced to 1, but the counts above are still kept for the
    // report.
    if (scale == FrameScale::none) result.level = 1;
  }
  if (options_.mask && options_.rule.box > 0) result.sky.valid = valid;
  return result;
}

Outcome<std::vector<double>> SkyFrames::measure(FrameScale scale, const ProgressSink& progress) {
  const int count = frames_.count();
  const auto pixels = static_cast<std::uint64_t>(frames_.width()) * static_cast<std::uint64_t>(frames_.height());
  // 4 bytes for the float frame, plus the mask's working bytes when masking, or 4 more for the
  // median's copy of the kept values.
  const std::uint64_t per_pixel = 4 + (options_.mask ? source_mask_work_bytes : scale == FrameScale::median ? 4 : 0);
  const std::uint64_t band = static_cast<std::uint64_t>(pass_rows(frames_.width(), frames_.height())) *
                             static_cast<std::uint64_t>(frames_.width()) * 8;
  const std::uint64_t per_thread = pixels * per_pixel + band * static_cast<std::uint64_t>(1 + calibration_count());
  const std::uint64_t held = frames_.held_bytes() + held_bytes();
  const std::uint64_t available = memory_ > held ? memory_ - held : 0;
  // For example, 1 GB available with 200 MB per frame allows 5 threads, fewer if there are fewer
  // workers or frames; 0 means not even one frame fits.
  const int threads = static_cast<int>(std::min<std::uint64_t>(
      available / per_thread, static_cast<std::uint64_t>(std::min(worker_count(), count))));
  if (threads == 0)
    return Failure{"", std::string(options_.mask ? "masking sources" : "subtracting calibration frames") +
                           " reads each frame whole: " + memory_text(per_thread) + " for one frame beside " +
                           memory_text(held) + " for the masks and open files; give at least --memory " +
                           memory_text(per_thread + held)};
  std::vector<std::optional<Failure>> failures(static_cast<std::size_t>(count));
  FrameBuffers buffers(static_cast<std::size_t>(pixels));
  // Each task writes only slot k of failures, sky_ and masks_, and returns its frame buffer to the
  // pool before recording the outcome.
  WorkQueue queue(count, threads, [&](int k) {
    auto frame = buffers.take();
    auto one = measure_one(k, scale, frame.get());
    buffers.give_back(std::move(frame));
    auto& failure = failures[static_cast<std::size_t>(k)];
    if (!one) {
      failure = one.failure();
      return;
    }
    sky_[static_cast<std::size_t>(k)] = one.value();
    // With no scaling the level is 1 anyway, so the level checks are skipped.
    if (scale == FrameScale::none) return;
    if (one->level_values == 0)
      failure = Failure{frames_.name(k), options_.mask ? "has no valid pixel left: every value is BLANK, NaN or masked"
                                                       : "has no valid pixel: every value is BLANK or NaN"};
    else if (!(one->level > 0))
      failure = Failure{frames_.name(k), std::string("its level after calibration is 0 or below (") +
                                             short_number(one->level) + "); it cannot be scaled"};
  });
  // Progress is reported on this thread, once each time wait_for_more returns, until all count
  // frames are done.
  for (int done = 0; done < count;) {
    done = queue.wait_for_more(done);
    if (progress) progress(Progress{Step::reading, done, count});
  }
  // The failure reported is the first in list order, not the first to happen in time.
  for (const auto& f : failures)
    if (f) return *f;
  std::vector<double> levels;
  for (const auto& s : sky_) levels.push_back(scale == FrameScale::none ? 1.0 : s.level);
  return levels;
}

// Values are compared as v / level, so frames at different levels compare fairly. The strict <
// keeps the lower k on a tie; NaN values are skipped. Example: 100 at level 50 gives 2 and 90 at
// level 30 gives 3, so the first frame is kept. If every value is NaN, all stay missing.
void SkyFrames::keep_faintest(double* values, std::size_t pixels, std::size_t p) const {
  const int count = frames_.count();
  int faintest = -1;
  double least = 0;
  for (int k = 0; k < count; ++k) {
    const double v = values[static_cast<std::size_t>(k) * pixels + p];
    if (!std::isfinite(v)) continue;
    const double scaled = v / sky_[static_cast<std::size_t>(k)].level;
    if (faintest < 0 || scaled < least) {
      faintest = k;
      least = scaled;
    }
  }
  for (int k = 0; k < count; ++k)
    if (k != faintest) values[static_cast<std::size_t>(k) * pixels + p] = std::nan("");
}

Status SkyFrames::adjust(const Region& r, double* values, std::size_t pixels) {
  const int count = frames_.count();
  if (calibration_) {
    // The calibration slots follow the count frames' slots, read over the same region as the
    // frames.
    double* calibration = values + static_cast<std::size_t>(count) * pixels;
    for (int s = 0; s < calibration_->count(); ++s)
      if (auto read = calibration_->read(s, r.x0, r.y0, r.columns, r.rows, calibration + static_cast<std::size_t>(s) * pixels); !read)
        return read;
    for (int k = 0; k < count; ++k)
      subtract(values + static_cast<std::size_t>(k) * pixels, pixels,
               bias_slot_ >= 0 ? calibration + static_cast<std::size_t>(bias_slot_) * pixels : nullptr,
               dark_slot_ >= 0 ? calibration + static_cast<std::size_t>(dark_slot_) * pixels : nullptr,
               dark_factors_[static_cast<std::size_t>(k)]);
  }
  if (!options_.mask) return Done{};
  std::int64_t everywhere = 0;
  // The frames' mask bits of up to 64 pixels in hand: bit j of masked[k]
  // for the j-th pixel, in frame k.
  std::vector<std::uint64_t> masked(static_cast<std::size_t>(count));
  // Tells whether frame k masks the j-th pixel of the current word.
  auto masked_in = [&](int k, long j) { return ((masked[static_cast<std::size_t>(k)] >> j) & 1u) != 0; };
  // Value p of each frame, the j-th pixel in hand.
  auto one_pixel = [&](std::size_t p, long j) {
    bool free_value = false;
    bool any_value = false;
    // Stops at the first frame whose value is finite and unmasked; only then does masking apply.
    for (int k = 0; k < count && !free_value; ++k) {
      const bool valid = std::isfinite(values[static_cast<std::size_t>(k) * pixels + p]);
      any_value = any_value || valid;
      free_value = valid && !masked_in(k, j);
    }
    if (!free_value) {
      // A pixel counts as masked everywhere only if some frame had a finite value there; an
      // all-missing pixel is not counted.
      everywhere += any_value;
      if (options_.everywhere == MaskedEverywhere::faintest) keep_faintest(values, pixels, p);
      return;  // otherwise combined as if nothing were masked
    }
    // Only the masked values become NaN; the unmasked ones, finite or not, are left unchanged.
    for (int k = 0; k < count; ++k)
      if (masked_in(k, j)) values[static_cast<std::size_t>(k) * pixels + p] = std::nan("");
  };
  const auto width = static_cast<std::uint64_t>(frames_.width());
  for (long row = 0; row < r.rows; ++row) {
    const std::uint64_t first = static_cast<std::uint64_t>(r.y0 + row) * width + static_cast<std::uint64_t>(r.x0);
    // The pixels of one word of the masks at a time; those that no frame
    // masks are left as they are, as one_pixel would leave them.
    for (long column = 0; column < r.columns;) {
      const std::uint64_t at = first + static_cast<std::uint64_t>(column);
      // Each step stays within one 64-bit mask word. If at = 130, then shift = 2 and at most 62
      // pixels are taken; span keeps in_word low bits.
      const int shift = static_cast<int>(at & 63);
      const long in_word = std::min<long>(r.columns - column, 64 - shift);
      // A full word is handled apart because shifting 1 by 64 is undefined.
      const std::uint64_t span = in_word == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << in_word) - 1;
      std::uint64_t any = 0;
      for (int k = 0; k < count; ++k) {
        masked[static_cast<std::size_t>(k)] = (masks_[static_cast<std::size_t>(k)].words()[at >> 6] >> shift) & span;
        any |= masked[static_cast<std::size_t>(k)];
      }
      // Visits each set bit from the lowest: ctz gives its position j, and any &= any - 1 clears
      // it. Unmasked pixels are never visited.
      for (; any != 0; any &= any - 1) {
        const long j = __builtin_ctzll(any);
        one_pixel(static_cast<std::size_t>(row * r.columns + column + j), j);
      }
      column += in_word;
    }
  }
  // One atomic add per call rather than one per pixel.
  masked_everywhere_ += everywhere;
  return Done{};
}

std::string sky_history(const SkyOptions& options) {
  std::string text;
  // Each part begins with "; ", so the text can be appended to other history text.
  if (!options.bias.empty()) text += "; bias " + options.bias;
  if (!options.dark.empty()) text += "; dark " + options.dark + (options.scale_dark ? " scaled by EXPTIME" : "");
  if (options.mask)
    text += "; sources masked above " + short_number(options.rule.sigma) + " sigma in groups of " +
            std::to_string(options.rule.min_pixels) + "+ pixels grown by " + std::to_string(options.rule.grow) +
            (options.rule.box > 0 ? ", sky level in boxes of " + std::to_string(options.rule.box) : "") +
            (options.everywhere == MaskedEverywhere::faintest ? ", masked everywhere: faintest" : "");
  return text;
}

Status SkyFrames::save_masks() const {
  if (options_.save_masks.empty()) return Done{};
  const long width = frames_.width();
  const long height = frames_.height();
  // One buffer is reused for every frame, holding 0 or 1 per pixel from masked(x, y).
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int k = 0; k < frames_.count(); ++k) {
    const SourceMask& m = masks_[static_cast<std::size_t>(k)];
    for (long y = 0; y < height; ++y)
      for (long x = 0; x < width; ++x) bytes[static_cast<std::size_t>(y * width + x)] = m.masked(x, y);
    // A failed write stops the loop; masks already written stay on disk.
    if (auto written = byte_image_write(mask_file_name(options_.save_masks, frames_.name(k)), width, height, bytes,
                                        "skyflat: sources of " + frames_.name(k) + " (1: masked)");
        !written)
      return written;
  }
  return Done{};
}

}  // namespace skyflat
