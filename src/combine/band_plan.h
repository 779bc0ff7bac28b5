// How a combination in a memory budget walks the image: bands of whole
// rows when one row of every frame fits a thread's share of the budget,
// otherwise single rows split into tiles of columns. Pure arithmetic.
#pragma once

#include <cstdint>

#include "state/outcome.h"

namespace skyflat {

struct BandPlanInput {
  long width = 0;
  long height = 0;
  int frames = 0;
  int threads = 1;
  std::uint64_t memory = 0;  // the budget, bytes
  std::uint64_t held = 0;    // of it, what the open frames hold already
  // A thread's buffers grow no larger than this even when the budget
  // allows: small bands keep more of the values in the caches (measured on
  // 16 frames of 26 MP: 8 MB a little faster than 1, 4 or 32 MB).
  std::uint64_t preferred_thread_bytes = 8u << 20;
};

// A rectangle of the image, 0-based.
struct Region {
  long x0 = 0;
  long y0 = 0;
  long columns = 0;
  long rows = 0;
};

struct BandPlan {
  long width = 0;
  long height = 0;
  long rows = 0;     // rows of a band
  long columns = 0;  // columns of a tile; the width when bands are whole rows
  long bands = 0;
  long tiles = 0;    // tiles across a band
  int threads = 1;
  std::uint64_t thread_bytes = 0;  // one thread's buffers for the largest region

  long items() const { return bands * tiles; }
  // Item i, band by band, tiles left to right.
  Region region(long item) const;
};

// The bytes one thread's buffers take for a region of `pixels` pixels
// through `frames` frames: every frame's values (64-bit), the sums and
// counts of the average, the flat's 32-bit values, and one sorting tile.
std::uint64_t region_bytes(std::int64_t pixels, int frames);

// The plan for `input`, or the failure that says how much memory one pixel
// of every frame needs when the budget is below that.
Outcome<BandPlan> band_plan(const BandPlanInput& input);

// "512 MB", "1.5 GB", "300 KB".
std::string memory_text(std::uint64_t bytes);

}  // namespace skyflat
