// Decompressed copies of gzipped frames: a frame too large to keep
// decompressed in memory is decompressed once into a temporary file, which
// is removed when the copy goes.
#pragma once

#include <cstdint>
#include <string>

#include "state/outcome.h"

namespace skyflat {

// True when the file starts with the gzip signature.
bool is_gzip_file(const std::string& path);

// The size the gzip trailer gives for the decompressed data (modulo 2^32),
// or 0 when it cannot be read. A stated size below the compressed size
// means the real size wrapped past 4 GB; the caller treats it as large.
std::uint64_t gzip_stated_size(const std::string& path);

class TemporaryCopy {
 public:
  TemporaryCopy() = default;
  ~TemporaryCopy();
  TemporaryCopy(TemporaryCopy&& other) noexcept;
  TemporaryCopy& operator=(TemporaryCopy&& other) noexcept;
  TemporaryCopy(const TemporaryCopy&) = delete;
  TemporaryCopy& operator=(const TemporaryCopy&) = delete;

  // Decompresses the gzipped file `path` into a new file in the temporary
  // folder ($TMPDIR or /tmp), a block at a time.
  static Outcome<TemporaryCopy> gunzip(const std::string& path);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace skyflat
