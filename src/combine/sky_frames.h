// The frames of a sky flat made ready for the combination: each frame read
// whole once, calibrated (bias and dark subtracted), its sources masked and
// its level measured over the values left; then, band by band, the same
// calibration and masks applied to what the combination reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "combine/any_frame_stats.h"
#include "combine/band_plan.h"
#include "combine/progress.h"
#include "combine/sky_options.h"
#include "combine/source_mask.h"
#include "fits/any_frame_set.h"
#include "state/outcome.h"

namespace skyflat {

// What the measuring pass found in one frame.
struct FrameSky {
  SkyBackground sky;           // after calibration (NaN when not masking)
  std::int64_t masked = 0;     // pixels masked
  std::int64_t pixels = 0;     // width x height
  double level = 0;            // mean or median of the unmasked valid values
  std::int64_t level_values = 0;
  double masked_fraction() const { return pixels ? static_cast<double>(masked) / static_cast<double>(pixels) : 0; }
};

class SkyFrames {
 public:
  // Opens the calibration frames of `options` (their size must be the
  // frames'), reads EXPTIME when the dark is scaled, and checks the mask
  // directory; nothing is written.
  static Outcome<std::unique_ptr<SkyFrames>> open(AnyFrameSet& frames, const SkyOptions& options,
                                                  std::uint64_t memory);

  // Reads every frame whole (calibrated), masks its sources when asked and
  // measures its level by `scale` over its unmasked valid values. Refuses
  // a frame with no such value or a level of 0 or below. Each frame whole
  // must fit the memory budget beside the masks.
  Outcome<std::vector<double>> measure(FrameScale scale, const ProgressSink& progress);

  const std::vector<FrameSky>& frames() const { return sky_; }
  const SourceMask& mask(int k) const { return masks_[static_cast<std::size_t>(k)]; }

  // Calibration frames read with every band (0, 1 or 2): the region's
  // values need that many more slots after the frames'.
  int calibration_count() const;
  // Memory held for the whole run: the masks and the calibration files.
  std::uint64_t held_bytes() const;

  // values[k * pixels + p] for the frames of region r, then the
  // calibration slots: subtracts bias and dark, then makes masked values
  // missing, except at pixels where no frame has an unmasked valid value,
  // which keep their values, or with MaskedEverywhere::faintest only the
  // faintest of them once scaled by the frames' levels (and are counted).
  Status adjust(const Region& r, double* values, std::size_t pixels);
  std::int64_t masked_everywhere() const { return masked_everywhere_.load(); }

  // Each frame's mask (1: masked) as DIR/NAME.mask.fits.
  Status save_masks() const;

 private:
  SkyFrames(AnyFrameSet& frames, const SkyOptions& options, std::uint64_t memory)
      : frames_(frames), options_(options), memory_(memory) {}
  Status read_calibrated(int k, long y0, long rows, double* values, double* calibration);
  // frame: room for the frame's width x height values, overwritten.
  Outcome<FrameSky> measure_one(int k, FrameScale scale, float* frame);
  // Of frame values p (values[k * pixels + p]), keeps the faintest once
  // scaled by the frames' levels and makes the others missing.
  void keep_faintest(double* values, std::size_t pixels, std::size_t p) const;

  AnyFrameSet& frames_;
  SkyOptions options_;
  std::uint64_t memory_;
  std::unique_ptr<AnyFrameSet> calibration_;  // bias, then dark, as given
  int bias_slot_ = -1;
  int dark_slot_ = -1;
  std::vector<double> dark_factors_;  // per frame
  std::vector<FrameSky> sky_;
  std::vector<SourceMask> masks_;
  std::atomic<std::int64_t> masked_everywhere_{0};
};

// What the options do, for the flat's HISTORY ("" when nothing): the
// calibration frames by name, and the mask's rule.
std::string sky_history(const SkyOptions& options);

// The name of frame `name`'s mask in `dir`: its file name without the HDU
// and the FITS and compression suffixes, then ".mask.fits".
std::string mask_file_name(const std::string& dir, const std::string& name);

}  // namespace skyflat
