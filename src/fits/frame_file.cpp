/*
 * Opens a light frame, reads its header blocks until END, a card cap or the end of the file, and
 * refuses compressed files, bad headers and files too short for the data the header announces. On
 * success it keeps the descriptor and the file's device, inode, size and modification time. Rows
 * are later read with pread at offsets past the header, so reads never depend on a shared file
 * position. A short read, or any mismatch with the recorded identity, is reported as the file
 * having changed. After close(), read_rows reopens the path for each read and checks the identity
 * first.
 */
#include "fits/frame_file.h"

#include "fits/frame_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace skyflat {

namespace {

std::string system_reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// O_NONBLOCK: opening a FIFO must not wait for a writer.
int open_for_reading(const std::string& path) {
  return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Owns a descriptor while open() runs, so every early failure return closes it; only a successful
// open releases it into the FrameFile.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads up to `length` bytes at `offset`; fewer only at the end of the file.
ssize_t read_fully(int fd, unsigned char* out, std::size_t length, std::size_t offset) {
  std::size_t done = 0;
  // pread may return fewer bytes than asked, so it is called again at the advanced offset; EINTR
  // is retried, and 0 means end of file, which leaves the result shorter than length.
  while (done < length) {
    const ssize_t got = ::pread(fd, out + done, length - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

bool has_end_card(const unsigned char* block) {
  for (std::size_t i = 0; i < cards_per_block; ++i)
    if (fits_end_card({reinterpret_cast<const char*>(block + i * card_length), 8})) return true;
  return false;
}

// The header blocks up to the one that holds END, or up to the first block
// past `max_cards` cards, or to the end of the file.
Outcome<std::vector<unsigned char>> header_blocks_read(int fd, const std::string& path,
                                                       std::size_t max_cards, bool& capped) {
  // The +1 leaves room for the END card: when max_cards is exactly n blocks' worth of cards, END
  // falls into block n + 1, so n + 1 blocks are read.
  const std::size_t max_blocks = (max_cards + 1 + cards_per_block - 1) / cards_per_block;
  std::vector<unsigned char> bytes;
  capped = false;
  for (std::size_t b = 0; b < max_blocks; ++b) {
    bytes.resize((b + 1) * block_length);
    const ssize_t got = read_fully(fd, bytes.data() + b * block_length, block_length, b * block_length);
    if (got < 0) return Failure{path, system_reason("cannot read")};
    // A partial block is the end of the file; bytes are trimmed to what was read and the header
    // scan decides what that means.
    if (static_cast<std::size_t>(got) < block_length) {
      bytes.resize(b * block_length + static_cast<std::size_t>(got));
      return bytes;  // the end of the file
    }
    if (has_end_card(bytes.data() + b * block_length)) return bytes;
  }
  // Reached only when no END was found within max_blocks; open() uses this to explain the failure
  // as the card limit.
  capped = true;
  return bytes;
}

// The header bytes read, laid out as in the file up to `offset`, followed
// by the header that begins there (as far as header_blocks_read reads one):
// what is needed to say what a header without an image is followed by.
std::vector<unsigned char> next_header_appended(int fd, std::vector<unsigned char> bytes,
                                                std::size_t offset, std::size_t max_cards) {
  // Padding with blanks or cutting at offset makes each appended block's index in bytes equal its
  // position in the file, so the next header lies at offset exactly as extension_note expects.
  bytes.resize(offset, ' ');
  const std::size_t max_blocks = (max_cards + 1 + cards_per_block - 1) / cards_per_block;
  for (std::size_t b = 0; b < max_blocks; ++b) {
    const std::size_t at = bytes.size();
    bytes.resize(at + block_length);
    const ssize_t got = read_fully(fd, bytes.data() + at, block_length, at);
    // A failed read (got < 0) is handled like the end of the file and keeps no bytes from the
    // block.
    if (got < static_cast<ssize_t>(block_length)) {
      bytes.resize(at + static_cast<std::size_t>(got > 0 ? got : 0));
      break;
    }
    if (has_end_card(bytes.data() + at)) break;
  }
  return bytes;
}

}  // namespace

FrameFile::FrameFile(std::string path, int fd, Identity identity)
    : path_(std::move(path)), fd_(fd), identity_(identity) {}

// The moved-from object is left with -1, so its destructor does not close the descriptor now owned
// here.
FrameFile::FrameFile(FrameFile&& other) noexcept
    : path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      identity_(other.identity_),
      header_(std::move(other.header_)) {}

FrameFile& FrameFile::operator=(FrameFile&& other) noexcept {
  if (this != &other) {
    // The current descriptor is closed first so it is not leaked; the self check keeps it from
    // closing the one it is about to take.
    close();
    path_ = std::move(other.path_);
    fd_ = std::exchange(other.fd_, -1);
    identity_ = other.identity_;
    header_ = std::move(other.header_);
  }
  return *this;
}

FrameFile::~FrameFile() { close(); }

void FrameFile::close() {
  if (fd_ >= 0) ::close(fd_);
  // With -1, a second close or the destructor does nothing, and read_rows switches to reopening
  // the path.
  fd_ = -1;
}

Outcome<FrameFile> FrameFile::open(const std::string& path, std::size_t max_cards) {
  if (path.empty()) return Failure{path, "no file name given"};
  Descriptor fd(open_for_reading(path));
  if (fd.get() < 0) return Failure{path, system_reason("cannot open")};
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Failure{path, system_reason("cannot read")};
  if (S_ISDIR(info.st_mode)) return Failure{path, "is a directory, not a file"};
  if (!S_ISREG(info.st_mode)) return Failure{path, "is not a regular file"};

  bool capped = false;
  auto blocks = header_blocks_read(fd.get(), path, max_cards, capped);
  if (!blocks) return blocks.failures();
  if (auto why = gzip_reason(blocks.value()); !why.empty()) return Failure{path, why};
  FitsHeader header;
  if (auto why = fits_header_scan(blocks.value(), max_cards, header); !why.empty()) {
    // When the cap was hit and no card was scanned, the scanner's reason is replaced by one that
    // names the card limit.
    if (capped && header.cards.empty())
      why = "header has no END card in its first " + std::to_string(blocks->size() / card_length) +
            " cards; at most " + std::to_string(max_cards) + " are read";
    return Failure{path, why};
  }
  if (auto why = fits_header_check(header); !why.empty())
    return Failure{path, why + extension_note(next_header_appended(fd.get(), std::move(blocks).value(),
                                                                   header.data_offset(), max_cards),
                                              header)};

  // st_size comes from the fstat done when the file was opened, before any data is read.
  if (auto why = fits_data_length_check(header, static_cast<std::size_t>(info.st_size)); !why.empty())
    return Failure{path, why};

  FrameFile file(path, fd.release(), Identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim});
  file.header_ = std::move(header);
  return file;
}

Status FrameFile::read_at(int fd, std::size_t offset, std::size_t length, unsigned char* out) const {
  const ssize_t got = read_fully(fd, out, length, offset);
  if (got < 0) return Failure{path_, system_reason("cannot read")};
  // A short read means the file is now shorter than when it was checked at open.
  if (static_cast<std::size_t>(got) < length) return changed();
  return Done{};
}

Status FrameFile::read_rows(int y, int rows, unsigned char* out) const {
  // For y = 2 and a width of 100, row_bytes() is 400 and the read starts 800 bytes after the
  // header.
  const std::size_t offset = header_.data_offset() + static_cast<std::size_t>(y) * row_bytes();
  const std::size_t length = static_cast<std::size_t>(rows) * row_bytes();
  if (fd_ >= 0) return read_at(fd_, offset, length, out);

  // Reopening gives a new descriptor, so the device, inode, size and modification time must all
  // match, or the read is refused as changed.
  Descriptor fd(open_for_reading(path_));
  if (fd.get() < 0) return changed();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || info.st_dev != identity_.device ||
      info.st_ino != identity_.inode || info.st_size != identity_.size ||
      !same_time(info.st_mtim, identity_.modified))
    return changed();
  return read_at(fd.get(), offset, length, out);
}

Status FrameFile::unchanged() const {
  struct stat now {};
  // The descriptor's own stat catches a rewrite in place; the path stat below catches another file
  // renamed or created under the same name.
  if (fd_ >= 0 ? ::fstat(fd_, &now) != 0 : ::stat(path_.c_str(), &now) != 0) return changed();
  if (now.st_size != identity_.size || !same_time(now.st_mtim, identity_.modified)) return changed();
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0 || named.st_dev != identity_.device ||
      named.st_ino != identity_.inode)
    return changed();
  return Done{};
}

}  // namespace skyflat
