#include "fits/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace skyflat {

namespace {

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

std::string system_reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

std::string file_bytes_fill(const std::string& path, std::vector<unsigned char>& bytes) {
  if (path.empty()) return "no file name given";
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return system_reason("cannot open");
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return system_reason("cannot read");
  if (S_ISDIR(info.st_mode)) return "is a directory, not a file";
  if (!S_ISREG(info.st_mode)) return "is not a regular file";

  bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      return system_reason("cannot read");
    }
    if (got == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done);
  return {};
}

}  // namespace

std::string file_bytes_read(const std::string& path, std::vector<unsigned char>& bytes) {
  std::string why = file_bytes_fill(path, bytes);
  // The vector keeps its size between calls, so that reading frames of one
  // size does not zero the buffer before every read; a failure empties it.
  if (!why.empty()) bytes.clear();
  return why;
}

}  // namespace skyflat
