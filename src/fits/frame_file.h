// An open light frame file. Opening reads the header cards up to END and
// checks them, and checks that the file holds the data the header announces;
// the data are then read by rows, never more than asked for, so a file of
// any length costs only what its header describes. The file stays open, and
// the object notices when the file changed since it was opened: another
// size or modification time on the open descriptor, another file under the
// path, or a read that comes back short.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "fits/fits_header.h"
#include "state/outcome.h"

namespace skyflat {

// What a file changed while it was used is told as.
inline constexpr const char* frame_changed_text = "the file changed while the flat was being made";

class FrameFile {
 public:
  // Opens `path` and reads its header (at most `max_cards` cards up to END).
  static Outcome<FrameFile> open(const std::string& path, std::size_t max_cards);

  FrameFile(FrameFile&& other) noexcept;
  FrameFile& operator=(FrameFile&& other) noexcept;
  FrameFile(const FrameFile&) = delete;
  FrameFile& operator=(const FrameFile&) = delete;
  ~FrameFile();

  const std::string& path() const { return path_; }
  const FitsHeader& header() const { return header_; }
  int width() const { return static_cast<int>(header_.naxis1); }
  int height() const { return static_cast<int>(header_.naxis2); }
  std::size_t row_bytes() const { return 4 * static_cast<std::size_t>(width()); }

  // Reads the data words of rows [y, y + rows) into `out` (rows x
  // row_bytes() bytes). A closed file is opened for the read and closed
  // again, after checking that it is still the file it was.
  Status read_rows(int y, int rows, unsigned char* out) const;
  // The file under the path is the one opened, with its size and
  // modification time of then.
  Status unchanged() const;
  // Gives the descriptor back; read_rows opens the file anew for each read.
  void close();

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
  };

  FrameFile(std::string path, int fd, Identity identity);
  Status read_at(int fd, std::size_t offset, std::size_t length, unsigned char* out) const;
  Failure changed() const { return {path_, frame_changed_text}; }

  std::string path_;
  int fd_ = -1;
  Identity identity_;
  FitsHeader header_;
};

}  // namespace skyflat
