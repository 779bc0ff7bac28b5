// The heavy loops of a combination. The frames' data words are decoded and
// scaled here, as they are loaded: every value becomes factor[k] x value,
// the 64-bit product a separate scaling pass would leave. The median
// combines a band of rows of every frame at once; the average adds one
// frame's rows after the other to running sums.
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

// Average, frame by frame: `count` data words of one frame, scaled by its
// factor, added to the running sums, one per pixel. Sums that start at 0
// and take the frames in list order are the plain method's sums.
void average_add(const unsigned char* words, std::size_t count, double factor, double* sums);

// The average from the sums of `frames` frames: flat = sum / frames + 1,
// raised to 1.
void average_finish(const double* sums, std::size_t count, int frames, double* flat);

}  // namespace skyflat
