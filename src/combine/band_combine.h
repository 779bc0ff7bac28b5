// Combining a band of rows of every frame into those rows of the flat. The
// frames' data words are decoded and scaled here, as they are loaded: every
// value becomes factor[k] x value, the 64-bit product a separate scaling
// pass would leave. These are the heavy loops of a combination.
#pragma once

#include <cstddef>
#include <vector>

namespace skyflat {

struct BandJob {
  // The frames' data words as in the files: row r of frame k starts at
  // words + (k * rows + r) * width * 4.
  const unsigned char* words = nullptr;
  int frames = 0;
  int rows = 0;
  int width = 0;
  const double* factors = nullptr;  // mean_level / frame_mean[k], per frame
  int median_position = 0;
  double* flat = nullptr;           // rows x width values, row after row
};

// Scratch space for combine_median_band, one per thread: a tile of 32-bit
// keys (see tile_sort.h) with a copy of the keys as loaded, both aligned to
// 64 bytes, and room for the values of one pixel.
class MedianTile {
 public:
  explicit MedianTile(int frame_count);
  int frame_count() const { return frame_count_; }
  float* keys() { return keys_; }
  float* loaded() { return loaded_; }
  std::vector<double>& ties() { return ties_; }

 private:
  int frame_count_;
  std::vector<float> storage_;
  float* keys_;
  float* loaded_;
  std::vector<double> ties_;
};

// Median: for every pixel the value at median_position of the scaled values
// sorted ascending, and flat = sorted[median_position] + 1, raised to 1.
// The order is found on 32-bit keys (the values rounded to singles, which
// sort as the values do), so twice as many pixels share a vector; the
// value itself is then the one whose key the selection gives, or, when
// several values round to that key, the right one of those, as the 64-bit
// values order them. The tile must be made for job.frames frames.
void combine_median_band(const BandJob& job, MedianTile& tile);

// Average: flat = (sum of the scaled values in frame order) / N + 1,
// raised to 1.
void combine_average_band(const BandJob& job);

}  // namespace skyflat
