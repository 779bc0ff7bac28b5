#include "combine/band_combine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "combine/tile_sort.h"
#include "fits/cpu_clones.h"
#include "fits/fits_pixels.h"

namespace skyflat {

namespace {

double raised_to_one(double v) { return v < 1 ? 1.0 : v; }

const unsigned char* frame_row(const BandJob& job, int k, int r) {
  return job.words + (static_cast<std::size_t>(k) * static_cast<std::size_t>(job.rows) +
                      static_cast<std::size_t>(r)) *
                         static_cast<std::size_t>(job.width) * 4;
}

// Value k of the pixel at column x of band row r, scaled: the same product
// the vector loads form.
double scaled_value(const BandJob& job, int k, int r, int x) {
  return job.factors[k] * fits_pixel_decode(frame_row(job, k, r) + static_cast<std::size_t>(x) * 4);
}

// A value rounded to the nearest single, kept within the singles' range;
// never decreasing, as the vector conversion, which gives infinity beyond
// the range, is too.
float key_of(double v) {
  constexpr double most = std::numeric_limits<float>::max();
  return static_cast<float>(v < -most ? -most : v > most ? most : v);
}

using Keys8 = float __attribute__((vector_size(32)));

// The keys of lanes [0, count) of every frame at column x of band row r,
// into the tile and into its copy; lanes beyond count get 0 so that they
// sort harmlessly.
SKYFLAT_CPU_CLONES
void tile_load(const BandJob& job, int r, int x, int count, float* keys, float* loaded) {
  const int frames = job.frames;
  const double* factors = job.factors;
  const std::size_t frame_bytes = static_cast<std::size_t>(job.rows) * static_cast<std::size_t>(job.width) * 4;
  const unsigned char* source = frame_row(job, 0, r) + static_cast<std::size_t>(x) * 4;
  if (count < tile_lanes) {
    for (int k = 0; k < frames; ++k) {
      float* row = keys + static_cast<std::size_t>(k) * tile_lanes;
      for (int l = 0; l < count; ++l) row[l] = key_of(scaled_value(job, k, r, x + l));
      for (int l = count; l < tile_lanes; ++l) row[l] = 0;
    }
  } else {
    for (int k = 0; k < frames; ++k, source += frame_bytes) {
      // The frames' rows are read across, one cache line of each per tile:
      // more streams than the processor follows by itself. Two tiles ahead.
      __builtin_prefetch(source + 128);
      PixelValues8 low, high;
      fits_words_decode8(source, low);
      fits_words_decode8(source + 32, high);
      const double factor = factors[k];
      const Keys8 low_keys = __builtin_convertvector(low * factor, Keys8);
      const Keys8 high_keys = __builtin_convertvector(high * factor, Keys8);
      float* row = keys + static_cast<std::size_t>(k) * tile_lanes;
      std::memcpy(row, &low_keys, sizeof low_keys);
      std::memcpy(row + 8, &high_keys, sizeof high_keys);
    }
  }
  std::memcpy(loaded, keys, static_cast<std::size_t>(frames) * tile_lanes * sizeof(float));
}

// For every lane, how many of the loaded keys equal the selected one, and
// the last frame that has it.
struct KeyMatches {
  using Counts16 = std::int32_t __attribute__((vector_size(64)));
  Counts16 count;
  Counts16 frame;
};

SKYFLAT_CPU_CLONES
void key_matches(const float* loaded, int frames, const float* selected, KeyMatches& m) {
  using Keys16 = float __attribute__((vector_size(64)));
  Keys16 target;
  std::memcpy(&target, selected, sizeof target);
  KeyMatches::Counts16 count = {}, frame = {};
  for (int k = 0; k < frames; ++k) {
    Keys16 key;
    std::memcpy(&key, loaded + static_cast<std::size_t>(k) * tile_lanes, sizeof key);
    const KeyMatches::Counts16 same = key == target;  // all bits set where equal
    count -= same;
    frame = same ? KeyMatches::Counts16{} + k : frame;
  }
  m.count = count;
  m.frame = frame;
}

// The value at `position` of lane l's sorted values when several values
// share the selected key: those with smaller keys are smaller, those with
// larger keys larger, so it is the one at position - below among the
// shared key's values, as the 64-bit values order them.
double tied_pick(const BandJob& job, int r, int x, int l, const float* loaded, float selected,
                 std::vector<double>& ties) {
  ties.clear();
  int below = 0;
  for (int k = 0; k < job.frames; ++k) {
    const float key = loaded[static_cast<std::size_t>(k) * tile_lanes + l];
    if (key < selected)
      ++below;
    else if (key == selected)
      ties.push_back(scaled_value(job, k, r, x + l));
  }
  const auto nth = ties.begin() + (job.median_position - below);
  std::nth_element(ties.begin(), nth, ties.end());
  return *nth;
}

}  // namespace

MedianTile::MedianTile(int frame_count)
    : frame_count_(frame_count),
      // The tile with room to align, then the copy at a multiple of 16 keys.
      storage_(static_cast<std::size_t>(tile_rows(frame_count) + frame_count) * tile_lanes + 16) {
  const auto address = reinterpret_cast<std::uintptr_t>(storage_.data());
  keys_ = storage_.data() + ((64 - address % 64) % 64) / sizeof(float);
  loaded_ = keys_ + static_cast<std::size_t>(tile_rows(frame_count)) * tile_lanes;
  ties_.reserve(static_cast<std::size_t>(frame_count));
}

void combine_median_band(const BandJob& job, MedianTile& tile) {
  float* keys = tile.keys();
  float* loaded = tile.loaded();
  const float* selected = keys + static_cast<std::size_t>(job.median_position) * tile_lanes;
  KeyMatches matches;
  for (int r = 0; r < job.rows; ++r) {
    double* flat = job.flat + static_cast<std::size_t>(r) * static_cast<std::size_t>(job.width);
    for (int x = 0; x < job.width; x += tile_lanes) {
      const int count = job.width - x < tile_lanes ? job.width - x : tile_lanes;
      tile_load(job, r, x, count, keys, loaded);
      key_tile_select(job.frames, job.median_position, keys);
      key_matches(loaded, job.frames, selected, matches);
      for (int l = 0; l < count; ++l) {
        const double median = matches.count[l] == 1
                                  ? scaled_value(job, matches.frame[l], r, x + l)
                                  : tied_pick(job, r, x, l, loaded, selected[l], tile.ties());
        flat[x + l] = raised_to_one(median + 1);
      }
    }
  }
}

SKYFLAT_CPU_CLONES
void average_add(const unsigned char* words, std::size_t count, double factor, double* sums) {
  std::size_t x = 0;
  for (; x + 8 <= count; x += 8) {
    PixelValues8 values, sum;
    fits_words_decode8(words + 4 * x, values);
    std::memcpy(&sum, sums + x, sizeof sum);
    sum += factor * values;
    std::memcpy(sums + x, &sum, sizeof sum);
  }
  for (; x < count; ++x) sums[x] += factor * fits_pixel_decode(words + 4 * x);
}

void average_finish(const double* sums, std::size_t count, int frames, double* flat) {
  const auto n = static_cast<double>(frames);
  for (std::size_t x = 0; x < count; ++x) flat[x] = raised_to_one(sums[x] / n + 1);
}

}  // namespace skyflat
