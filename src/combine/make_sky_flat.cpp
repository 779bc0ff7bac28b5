#include "combine/make_sky_flat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include "combine/band_combine.h"
#include "combine/open_file_limit.h"
#include "combine/work_queue.h"
#include "fits/frame_file.h"
#include "fits/fits_value.h"
#include "state/frame_limits.h"

namespace skyflat {

namespace {

// What a median band of one worker holds: the data words of its rows of
// every frame. About this many bytes, so that the band stays near the
// caches.
constexpr std::size_t band_bytes_goal = std::size_t{3} << 20;
// What an average reads at once: its rows of one frame. The sums of those
// rows (twice the bytes) and the words stay in the caches while the frames
// pass, and each read is large enough to cost little beyond its copy.
constexpr std::size_t average_read_goal = std::size_t{128} << 10;

// One frame after pass 1: the open file and what the reader found.
struct FrameRead {
  std::optional<FrameFile> file;
  Frame frame;
  std::vector<Failure> failures;
};

FrameRead frame_read(const std::string& path, bool keep_open) {
  // One buffer per worker thread, reused from frame to frame.
  thread_local std::vector<unsigned char> buffer;
  FrameRead r;
  try {
    auto file = FrameFile::open(path, header_card_capacity);
    if (!file) {
      r.failures = file.failures();
      return r;
    }
    auto frame = fits_frame_scan(file.value(), buffer, FramePixels::drop);
    if (!frame) {
      r.failures = frame.failures();
      return r;
    }
    r.frame = std::move(frame).value();
    if (!keep_open) file->close();
    r.file.emplace(std::move(file).value());
  } catch (const std::bad_alloc&) {
    r.failures = {{path, "not enough memory to read it"}};
  }
  return r;
}

// Pass 1: every frame read once. Worker threads read ahead; progress is
// told here, frame by frame in list order, before each frame is taken.
std::vector<FrameRead> read_pass(const std::vector<std::string>& paths, bool keep_open, int threads,
                                 const ProgressSink& progress) {
  const int n = static_cast<int>(paths.size());
  std::vector<FrameRead> reads(paths.size());
  WorkQueue queue(n, threads, [&](int k) {
    reads[static_cast<std::size_t>(k)] = frame_read(paths[static_cast<std::size_t>(k)], keep_open);
  });
  for (int k = 0; k < n; ++k) {
    progress({Step::reading, k, n});
    queue.wait_for(k);
  }
  return reads;
}

// A number as the messages write it, without the blank number_text puts
// before one that is not negative.
std::string plain_number(double v) {
  std::string text = number_text(v);
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

std::string size_text(const Frame& f) {
  return std::to_string(f.width()) + " x " + std::to_string(f.height());
}

// Failures of reading, then frames that cannot be combined with the others:
// another size than the first frame's, or a level that cannot be scaled.
std::vector<Failure> combinability(const std::vector<FrameRead>& reads,
                                   const std::vector<std::string>& paths) {
  std::vector<Failure> failures;
  for (const auto& r : reads) failures.insert(failures.end(), r.failures.begin(), r.failures.end());
  if (!failures.empty()) return failures;
  const Frame& first = reads.front().frame;
  for (std::size_t k = 1; k < reads.size(); ++k) {
    const Frame& f = reads[k].frame;
    if (f.width() != first.width() || f.height() != first.height())
      failures.push_back({paths[k], "frame is " + size_text(f) + " pixels, but " + paths[0] + " is " +
                                        size_text(first) + ": all frames of a flat must have one size"});
  }
  for (std::size_t k = 0; k < reads.size(); ++k)
    if (!(reads[k].frame.mean > 0))
      failures.push_back({paths[k], "mean level " + plain_number(reads[k].frame.mean) +
                                        " is not above 0, so the frame cannot be scaled to the "
                                        "common level"});
  return failures;
}

// The common level, and every frame's factor to it, the ratio formed first.
std::vector<double> pedestal_pass(const std::vector<double>& means, double& mean_level,
                                  const ProgressSink& progress) {
  const int n = static_cast<int>(means.size());
  mean_level = 0;
  for (int k = 0; k < n; ++k) {
    progress({Step::pedestal, k, n});
    mean_level += means[static_cast<std::size_t>(k)];
  }
  mean_level /= n;
  std::vector<double> factors;
  for (int k = 0; k < n; ++k) {
    progress({Step::pedestal_file, k, n});
    factors.push_back(mean_level / means[static_cast<std::size_t>(k)]);
  }
  return factors;
}

}  // namespace

int band_rows_for(Method method, int frames, int width, int height, int threads) {
  const std::size_t frame_row_bytes = static_cast<std::size_t>(width) * 4;
  const std::size_t rows_fit = method == Method::median
                                   ? band_bytes_goal / (static_cast<std::size_t>(frames) * frame_row_bytes)
                                   : average_read_goal / frame_row_bytes;
  int rows = static_cast<int>(std::min<std::size_t>(rows_fit, static_cast<std::size_t>(std::max(height, 1))));
  // Several bands for every worker, so that they share the work evenly.
  rows = std::min(rows, height / (8 * threads));
  return std::max(rows, 1);
}

namespace {

// The failures of pass 2, from any worker; the first one stops the rest.
class BandFailures {
 public:
  void add(const std::vector<Failure>& failures) {
    const std::lock_guard lock(mutex_);
    for (const auto& f : failures)
      if (std::none_of(list_.begin(), list_.end(), [&](const Failure& g) { return g.file == f.file; }))
        list_.push_back(f);
    any_.store(true, std::memory_order_relaxed);
  }
  bool any() const { return any_.load(std::memory_order_relaxed); }
  std::vector<Failure> take() { return std::move(list_); }

 private:
  std::mutex mutex_;
  std::vector<Failure> list_;
  std::atomic<bool> any_{false};
};

struct CombinePlan {
  const std::vector<FrameRead>* reads = nullptr;
  std::vector<double> factors;
  Method method = Method::median;
  int width = 0;
  int height = 0;
  int band_rows = 0;
  int threads = 1;
};

// One band of the average: rows [band * band_rows, ...) of each frame in
// turn read and added to the sums of those rows, in list order.
void band_average(const CombinePlan& plan, int band, double* flat, BandFailures& failures) {
  thread_local std::vector<unsigned char> words;
  thread_local std::vector<double> sums;
  const auto& reads = *plan.reads;
  const int y = band * plan.band_rows;
  const int rows = std::min(plan.band_rows, plan.height - y);
  const std::size_t count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(plan.width);
  words.resize(count * 4);
  sums.assign(count, 0.0);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    if (failures.any()) return;
    if (auto read = reads[k].file->read_rows(y, rows, words.data()); !read) return failures.add(read.failures());
    average_add(words.data(), count, plan.factors[k], sums.data());
  }
  average_finish(sums.data(), count, static_cast<int>(reads.size()),
                 flat + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.width));
}

// One band of the median: rows [band * band_rows, ...) of every frame read,
// then combined pixel by pixel.
void band_median(const CombinePlan& plan, int band, double* flat, BandFailures& failures) {
  thread_local std::vector<unsigned char> words;
  thread_local std::optional<MedianTile> tile;
  if (failures.any()) return;
  const auto& reads = *plan.reads;
  const int n = static_cast<int>(reads.size());
  const int y = band * plan.band_rows;
  const int rows = std::min(plan.band_rows, plan.height - y);
  const std::size_t frame_bytes = static_cast<std::size_t>(rows) * static_cast<std::size_t>(plan.width) * 4;
  words.resize(frame_bytes * static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    auto read = reads[static_cast<std::size_t>(k)].file->read_rows(y, rows, words.data() + frame_bytes * static_cast<std::size_t>(k));
    if (!read) return failures.add(read.failures());
  }
  BandJob job;
  job.words = words.data();
  job.frames = n;
  job.rows = rows;
  job.width = plan.width;
  job.factors = plan.factors.data();
  job.median_position = median_position(n);
  job.flat = flat + static_cast<std::size_t>(y) * static_cast<std::size_t>(plan.width);
  if (!tile || tile->frame_count() != n) tile.emplace(n);
  combine_median_band(job, *tile);
}

// Pass 2: the flat, band by band on the worker threads. Progress is told
// here for every column, once that share of the rows is combined.
std::vector<Failure> combine_pass(const CombinePlan& plan, std::vector<double>& flat,
                                  const ProgressSink& progress) {
  flat.assign(static_cast<std::size_t>(plan.width) * static_cast<std::size_t>(plan.height), 0.0);
  const int bands = (plan.height + plan.band_rows - 1) / plan.band_rows;
  BandFailures failures;
  {
    WorkQueue queue(bands, plan.threads,
                    [&](int band) {
                      if (plan.method == Method::median)
                        band_median(plan, band, flat.data(), failures);
                      else
                        band_average(plan, band, flat.data(), failures);
                    });
    int bands_done = 0;
    for (int x = 0; x < plan.width; ++x) {
      // Column x is due once x / width of the rows are combined.
      while (static_cast<long>(std::min(bands_done * plan.band_rows, plan.height)) * plan.width <
             static_cast<long>(x) * plan.height)
        bands_done = queue.wait_for_more(bands_done);
      progress({Step::combining, x, plan.width});
    }
    while (bands_done < bands) bands_done = queue.wait_for_more(bands_done);
  }
  // A frame rewritten, replaced, grown or shrunk since pass 1.
  std::vector<Failure> list = failures.take();
  for (const auto& r : *plan.reads)
    if (auto same = r.file->unchanged(); !same &&
        std::none_of(list.begin(), list.end(), [&](const Failure& f) { return f.file == r.file->path(); }))
      list.push_back(same.failure());
  return list;
}

Outcome<SkyFlat> run(const std::vector<std::string>& paths, Method method,
                     const ProgressSink& progress, const MakeOptions& options) {
  if (paths.empty()) return Failure{"", "The light frame list is empty: add frames first."};
  if (paths.size() > static_cast<std::size_t>(max_run_frames))
    return Failure{"", std::to_string(paths.size()) + " frames given; at most " +
                           std::to_string(max_run_frames) + " can be combined."};
  const int n = static_cast<int>(paths.size());
  const int threads = options.threads > 0 ? options.threads : worker_count();
  const bool keep_open = options.open_files > 0 ? n <= options.open_files : open_files_fit(n);
  if (keep_open) descriptor_table_reserve(n);

  const std::vector<FrameRead> reads = read_pass(paths, keep_open, threads, progress);
  if (auto failures = combinability(reads, paths); !failures.empty()) return failures;

  SkyFlat result;
  for (const auto& r : reads) result.frame_means.push_back(r.frame.mean);
  CombinePlan plan;
  plan.reads = &reads;
  plan.factors = pedestal_pass(result.frame_means, result.mean_level, progress);
  plan.method = method;
  plan.width = reads.front().frame.width();
  plan.height = reads.front().frame.height();
  plan.threads = threads;
  plan.band_rows = options.band_rows > 0 ? std::min(options.band_rows, plan.height)
                                         : band_rows_for(method, n, plan.width, plan.height, threads);
  if (auto failures = combine_pass(plan, result.values, progress); !failures.empty()) return failures;

  result.width = plan.width;
  result.height = plan.height;
  result.last_frame = reads.back().frame;
  return result;
}

}  // namespace

int median_position(int frame_count) {
  const int last_frame = frame_count - 1;
  return static_cast<int>(std::floor(last_frame / 2.0 + 0.5));
}

Outcome<SkyFlat> make_sky_flat(const std::vector<std::string>& paths, Method method,
                               const ProgressSink& progress, const MakeOptions& options) {
  try {
    return run(paths, method, progress, options);
  } catch (const std::bad_alloc&) {
    return Failure{"", "not enough memory"};
  }
}

}  // namespace skyflat
