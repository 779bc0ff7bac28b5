/*
 * Opens every frame named for a run, in list order, and serves reads of rectangles from them.
 * open() raises the descriptor limit first, then decides once, from the frame count, the
 * descriptors and a quarter of the memory budget, whether all frames stay open. Each gzipped frame
 * is decompressed into a temporary file, unless it can stay open and its stated size still fits
 * that quarter. Each Frame owns its reader, its copy and a mutex. read() locks that mutex, so a
 * frame is read by one thread at a time; when frames are not kept open, it closes the file
 * afterwards.
 */
#include "fits/any_frame_set.h"

#include <sys/resource.h>

#include <algorithm>

namespace skyflat {

long raise_descriptor_limit() {
  rlimit limit{};
  // A return of 0 makes `descriptors - 64` negative in open(), so no frame is kept open.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    ::getrlimit(RLIMIT_NOFILE, &limit);
  }
  // An unlimited count is reported as 2^30.
  return limit.rlim_cur == RLIM_INFINITY ? 1L << 30 : static_cast<long>(limit.rlim_cur);
}

namespace {

// The file part of file.fits[SCI], and the HDU part.
std::pair<std::string, std::string> split_hdu(const std::string& name) {
  // "a.fits[SCI]" gives {"a.fits", "[SCI]"}; a name with no closing bracket, or one that starts
  // with '[', stays whole.
  if (name.empty() || name.back() != ']') return {name, {}};
  const auto open = name.rfind('[');
  if (open == std::string::npos || open == 0) return {name, {}};
  return {name.substr(0, open), name.substr(open)};
}

std::string size_text(const AnyFrameShape& s) {
  return std::to_string(s.width) + " x " + std::to_string(s.height);
}

}  // namespace

Outcome<std::unique_ptr<AnyFrameSet>> AnyFrameSet::open(const std::vector<std::string>& names,
                                                        std::uint64_t memory) {
  auto set = std::make_unique<AnyFrameSet>();
  const long descriptors = raise_descriptor_limit();
  const auto count = static_cast<long>(names.size());
  // Sixty-four descriptors are left spare, so a limit of 1024 keeps at most 960 frames open. The
  // memory test holds 2000 frames only when the budget is at least 1000 MiB.
  set->keep_open_ = count <= std::min<long>(any_frame_open_limit, descriptors - 64) &&
                    count * any_frame_open_cost <= memory / 4;
  std::uint64_t in_memory = 0;
  for (const auto& name : names) {
    const auto [file, hdu] = split_hdu(name);
    std::optional<TemporaryCopy> copy;
    std::uint64_t decompressed = 0;
    if (is_gzip_file(file)) {
      // CFITSIO decompresses a gzipped file into memory when it opens it,
      // and again at every opening.
      decompressed = gzip_stated_size(file);
      // A stated size of UINT64_MAX also forces a copy on disk.
      if (!set->keep_open_ || decompressed == UINT64_MAX || in_memory + decompressed > memory / 4) {
        auto made = TemporaryCopy::gunzip(file);
        if (!made) return made.failures();
        copy = std::move(made).value();
        // A copy on disk holds no memory, so it adds nothing to in_memory.
        decompressed = 0;
      }
    }
    // The HDU suffix is put back on the copy's path, so that the same HDU is chosen; messages
    // still use the listed name.
    auto reader = AnyFrameReader::open(name, copy ? copy->path() + hdu : std::string());
    if (!reader) return reader.failures();
    in_memory += decompressed;
    auto frame = std::make_unique<Frame>(std::move(reader).value());
    frame->copy = std::move(copy);
    if (!set->frames_.empty()) {
      const AnyFrameShape& first = set->frames_.front()->reader.shape();
      const AnyFrameShape& shape = frame->reader.shape();
      if (shape.width != first.width || shape.height != first.height)
        return Failure{name, "its size " + size_text(shape) + " differs from " + set->frames_.front()->reader.name() +
                                 "'s " + size_text(first) + "; all frames must share one size"};
    }
    // The file is closed at once, so that descriptors do not pile up across thousands of frames.
    if (!set->keep_open_) frame->reader.close();
    set->frames_.push_back(std::move(frame));
  }
  set->held_bytes_ = in_memory + (set->keep_open_ ? static_cast<std::uint64_t>(count) * any_frame_open_cost : 0);
  return set;
}

Status AnyFrameSet::read(int k, long x0, long y0, long columns, long rows, double* out) {
  Frame& frame = *frames_[static_cast<std::size_t>(k)];
  // The lock serializes reads of one frame, while different frames can be read in parallel.
  std::lock_guard lock(frame.mutex);
  auto read = frame.reader.read(x0, y0, columns, rows, out);
  if (!keep_open_) frame.reader.close();
  return read;
}

}  // namespace skyflat
