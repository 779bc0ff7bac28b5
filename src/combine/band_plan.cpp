#include "combine/band_plan.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "combine/tile_sort.h"

namespace skyflat {

namespace {

// Per pixel: each frame's value, the sum and count of the average, the
// flat value and its big-endian copy for the file.
std::uint64_t pixel_bytes(int frames) { return 8ull * static_cast<std::uint64_t>(frames) + 20; }

std::uint64_t tile_bytes(int frames) {
  return static_cast<std::uint64_t>(tile_rows(frames)) * tile_lanes * 8 + 64;
}

long ceil_div(long a, long b) { return (a + b - 1) / b; }

}  // namespace

std::uint64_t region_bytes(std::int64_t pixels, int frames) {
  return static_cast<std::uint64_t>(pixels) * pixel_bytes(frames) + tile_bytes(frames);
}

Region BandPlan::region(long item) const {
  const long band = item / tiles;
  const long tile = item % tiles;
  Region r;
  r.y0 = band * rows;
  r.rows = std::min(rows, height - r.y0);
  r.x0 = tile * columns;
  r.columns = std::min(columns, width - r.x0);
  return r;
}

std::string memory_text(std::uint64_t bytes) {
  char text[32];
  if (bytes >= (1ull << 30))
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / (1ull << 30));
  else if (bytes >= (1ull << 20))
    std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / (1ull << 20) + 0.499);
  else if (bytes < 1024)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
  else
    std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024 + 0.499);
  return text;
}

Outcome<BandPlan> band_plan(const BandPlanInput& in) {
  const std::uint64_t available = in.memory > in.held ? in.memory - in.held : 0;
  const std::uint64_t per_pixel = pixel_bytes(in.frames);
  const std::uint64_t fixed = tile_bytes(in.frames);
  const auto width = static_cast<std::uint64_t>(in.width);
  for (int threads = std::max(1, in.threads); threads >= 1; --threads) {
    const std::uint64_t share = available / static_cast<std::uint64_t>(threads);
    if (share < fixed + per_pixel) continue;
    BandPlan plan;
    plan.width = in.width;
    plan.height = in.height;
    plan.threads = threads;
    if (share >= fixed + per_pixel * width) {
      // Whole rows: as many as the preferred size allows, at least one,
      // and enough bands to keep every thread busy.
      const std::uint64_t target = std::max(std::min(share, in.preferred_thread_bytes), fixed + per_pixel * width);
      plan.rows = static_cast<long>((target - fixed) / (per_pixel * width));
      plan.rows = std::clamp(plan.rows, 1L, std::max(1L, ceil_div(in.height, 4L * threads)));
      plan.columns = in.width;
    } else {
      // Not even one row of every frame: tiles of one row. Whole groups of
      // sorting lanes where they fit.
      plan.rows = 1;
      plan.columns = static_cast<long>((share - fixed) / per_pixel);
      if (plan.columns > tile_lanes) plan.columns -= plan.columns % tile_lanes;
    }
    plan.bands = ceil_div(in.height, plan.rows);
    plan.tiles = ceil_div(in.width, plan.columns);
    plan.thread_bytes = region_bytes(static_cast<std::int64_t>(plan.rows) * plan.columns, in.frames);
    return plan;
  }
  const std::uint64_t needed = in.held + fixed + per_pixel;
  return Failure{"", "a memory budget of " + memory_text(in.memory) + " is too small for " +
                         std::to_string(in.frames) + " frames: one pixel of every frame needs at least " +
                         memory_text(needed) + " (--memory " + std::to_string((needed >> 20) + 1) + "M)"};
}

}  // namespace skyflat
