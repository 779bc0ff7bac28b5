// Sources found in one frame and masked: the sky's level box by box from
// sigma-clipped medians (or one level for the whole frame), its noise from
// sigma-clipped standard deviations, then every 8-connected group of
// pixels above level + K sigma with at least a minimum number of pixels,
// grown by a disk. The frame is whole in memory, so the mask does not
// depend on how the frame is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "combine/bit_rows.h"

namespace skyflat {

struct MaskRule {
  double sigma = 2;     // K: the threshold above the background, in sigma
  int min_pixels = 5;   // the smallest group kept
  int grow = 1;         // R: the disk radius, pixels, added around a group
  int box = 64;         // the sky's level measured in boxes of about this side; 0: one level
};

// The sky under the sources: median and standard deviation of the values
// left after clipping at 3 sigma about the median, round after round (at
// most 10), as astropy's sigma_clip(sigma=3, maxiters=10) followed by
// numpy's median and std (population) of what survives.
struct SkyBackground {
  double background = 0;
  double sigma = 0;
  std::int64_t valid = 0;  // values that are not missing
};

// `values` holds n values, NaN or infinite when missing. Sorts a copy.
SkyBackground clipped_background(const float* values, std::size_t n);

// A frame's mask, one bit per pixel, row after row.
class SourceMask {
 public:
  SourceMask() = default;
  SourceMask(long width, long height);

  long width() const { return width_; }
  long height() const { return height_; }
  bool masked(long x, long y) const {
    const auto i = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width_) + static_cast<std::uint64_t>(x);
    return (bits_[i >> 6] >> (i & 63)) & 1u;
  }
  // The same by position in the frame, y x width + x.
  bool masked_at(std::uint64_t i) const { return (bits_[i >> 6] >> (i & 63)) & 1u; }
  void set(long x, long y) {
    const auto i = static_cast<std::uint64_t>(y) * static_cast<std::uint64_t>(width_) + static_cast<std::uint64_t>(x);
    bits_[i >> 6] |= std::uint64_t{1} << (i & 63);
  }
  std::int64_t count() const;
  // Sets the bits of row y that are set in `row`: pixel x at bit x % 64 of
  // row[x / 64], the bits past the width 0.
  void set_row(long y, const std::uint64_t* row);
  std::uint64_t bytes() const { return bits_.size() * sizeof(std::uint64_t); }
  // The bits, 64 pixels a word, pixel i at bit i % 64 of word i / 64.
  const std::uint64_t* words() const { return bits_.data(); }

 private:
  long width_ = 0;
  long height_ = 0;
  std::vector<std::uint64_t> bits_;
};

// The bytes a mask of width x height takes.
std::uint64_t source_mask_bytes(long width, long height);

// The mask of a frame of width x height values (row after row) over the
// given background: a pixel is a source pixel when its value is above
// background + rule.sigma x sky.sigma and its 8-connected group of such
// pixels has at least rule.min_pixels pixels; every pixel within
// rule.grow of a source pixel (dx^2 + dy^2 <= R^2) is masked too.
SourceMask find_sources(const float* values, long width, long height, const SkyBackground& sky,
                        const MaskRule& rule);

// The sky's level under a frame whose sky is not flat (vignetting, a
// gradient): the frame cut into columns x rows boxes of about `box` pixels
// a side, each box's clipped median (clipped_background), the grid
// smoothed by the median of each box and its neighbours on both sides (so
// a box that a galaxy fills takes its neighbours' level; at the edges only
// along the edge), and the level at a pixel
// interpolated bilinearly between box centres (constant beyond the outer
// centres). Its noise is the median of the boxes' clipped standard
// deviations, which the vignetting barely widens. A frame smaller than
// 1.5 boxes is one box: one level, as clipped_background of the frame.
struct SkyMap {
  long width = 0;
  long height = 0;
  long columns = 0;
  long rows = 0;
  std::vector<double> level;  // rows x columns, row after row; empty when no value is valid
  double sigma = 0;
  double background = 0;      // the median of the levels (NaN when no value is valid)
  std::vector<double> x_centre;  // the boxes' centres across

  // The level at every pixel of row y, into out (width values).
  void row_levels(long y, std::vector<double>& out) const;
};

SkyMap sky_map(const float* values, long width, long height, long box);

// As find_sources above with the threshold level(x, y) + rule.sigma x
// sky.sigma at each pixel.
SourceMask find_sources(const float* values, long width, long height, const SkyMap& sky, const MaskRule& rule);

// find_sources in its three steps, for whoever times them: the pixels
// above the threshold (candidates; none when the sky has no valid value),
// then drop_small_groups (combine/small_groups.h) and grow_by_disk
// (combine/disk_grow.h).
BitRows source_candidates(const float* values, long width, long height, const SkyBackground& sky,
                          const MaskRule& rule);
BitRows source_candidates(const float* values, long width, long height, const SkyMap& sky, const MaskRule& rule);

// Working memory find_sources and clipped_background take per pixel,
// beyond the frame's values and the mask, at most the sort's 12 bytes (a
// copy and two arrays of keys). Less: the candidates' bits and the groups'
// runs, 16 bytes a run of candidates (its ends and its union-find item), a
// run at most every other pixel (8 bytes a pixel); then the 4 bytes of the
// values whose median is taken.
inline constexpr std::uint64_t source_mask_work_bytes = 12;

}  // namespace skyflat
