// The frames of one run: opened in list order, checked to share one size,
// and read by rectangles from several threads. Each frame is read by one
// thread at a time. Gzipped frames that would not fit the memory they are
// allowed are decompressed once into temporary files; beyond a number of
// frames the files are opened for each read rather than kept open, so that
// thousands of frames stay within the descriptor limit.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fits/any_frame_reader.h"
#include "fits/temporary_copy.h"
#include "state/outcome.h"

namespace skyflat {

// Raises the soft limit of open descriptors to the hard one; returns the
// limit then in force.
long raise_descriptor_limit();

class AnyFrameSet {
 public:
  // Opens every frame of `names`; `memory` is the run's budget in bytes, of
  // which at most a quarter holds gzipped frames decompressed in memory.
  // Stops at the first frame that cannot be read, or whose size differs
  // from the first one's (naming both files and both sizes).
  static Outcome<std::unique_ptr<AnyFrameSet>> open(const std::vector<std::string>& names,
                                                    std::uint64_t memory);

  int count() const { return static_cast<int>(frames_.size()); }
  long width() const { return frames_.front()->reader.shape().width; }
  long height() const { return frames_.front()->reader.shape().height; }
  const AnyFrameShape& shape(int k) const { return frames_[static_cast<std::size_t>(k)]->reader.shape(); }
  const std::string& name(int k) const { return frames_[static_cast<std::size_t>(k)]->reader.name(); }

  // Memory the open frames hold themselves (decompressed copies in memory
  // and CFITSIO's state for each open file), which the run's buffers must
  // leave room for.
  std::uint64_t held_bytes() const { return held_bytes_; }
  bool kept_open() const { return keep_open_; }

  // Reads a rectangle of frame k, as AnyFrameReader::read.
  Status read(int k, long x0, long y0, long columns, long rows, double* out);

 private:
  struct Frame {
    explicit Frame(AnyFrameReader r) : reader(std::move(r)) {}
    AnyFrameReader reader;
    std::optional<TemporaryCopy> copy;
    std::mutex mutex;
  };
  std::vector<std::unique_ptr<Frame>> frames_;
  bool keep_open_ = true;
  std::uint64_t held_bytes_ = 0;
};

// The frames kept open at most; more are opened for each read.
inline constexpr int any_frame_open_limit = 2000;
// What CFITSIO keeps for each open file, mostly its own 40 buffers of 2880
// bytes: 127 KB measured (1900 frames open), rounded up.
inline constexpr std::uint64_t any_frame_open_cost = 128 * 1024;

}  // namespace skyflat
