// A calibrated frame written through CFITSIO: BITPIX -32 under the
// descriptive cards of the frame it came from, row bands at a time, into a
// temporary file beside the destination that replaces it only when complete.
#pragma once

#include <string>

#include "state/outcome.h"

namespace skyflat {

class RealImageFile {
 public:
  // Starts `path` (as path + ".part") with the header of a width x height
  // BITPIX -32 image, the cards of `source`'s image HDU that do not
  // describe its storage, and a HISTORY line.
  static Outcome<RealImageFile> create(const std::string& path, long width, long height, const std::string& source,
                                       const std::string& history);
  RealImageFile(RealImageFile&&) noexcept;
  RealImageFile& operator=(RealImageFile&&) noexcept;
  ~RealImageFile();  // removes the unfinished file

  // Rows y0 .. y0 + rows - 1 (0-based), each of width values.
  Status write_rows(long y0, long rows, const float* values);
  // Closes the file and renames it over `path`.
  Status commit();

 private:
  RealImageFile() = default;
  struct Handle;
  std::string path_;
  std::string part_;
  long width_ = 0;
  Handle* handle_ = nullptr;
};

}  // namespace skyflat
