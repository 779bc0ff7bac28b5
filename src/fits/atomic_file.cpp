#include "fits/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace skyflat {

namespace {

std::string system_reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A name not in use yet: hidden, beside the destination, unique to this
// process and call.
std::string temporary_name(const std::filesystem::path& destination) {
  static std::atomic<unsigned> counter{0};
  const std::string name = "." + destination.filename().string() + ".tmp-" +
                           std::to_string(::getpid()) + "-" + std::to_string(counter++);
  return (destination.parent_path() / name).string();
}

// Makes the rename itself durable; a directory that cannot be synced is no
// reason to fail a write that has already succeeded.
void sync_directory(const std::filesystem::path& destination) {
  const std::filesystem::path dir = destination.has_parent_path() ? destination.parent_path() : ".";
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::string AtomicFile::open(const std::string& destination) {
  discard();
  const std::filesystem::path dest(destination);
  if (destination.empty()) return "no file name given";
  if (!dest.has_filename()) return "names a directory, not a file";
  destination_ = destination;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name(dest);
    // Mode 0666 less the umask: the permissions any new file gets.
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ >= 0) {
      temporary_ = name;
      return {};
    }
    if (errno != EEXIST) return system_reason("cannot create the file");
  }
  return "cannot create the file: no free temporary name beside it";
}

std::string AtomicFile::write(const void* bytes, std::size_t size) {
  if (fd_ < 0) return "cannot write: the file is not open";
  const auto* p = static_cast<const unsigned char*>(bytes);
  while (size > 0) {
    const ssize_t done = ::write(fd_, p, size);
    if (done < 0) {
      if (errno == EINTR) continue;
      return system_reason("cannot write");
    }
    p += done;
    size -= static_cast<std::size_t>(done);
  }
  return {};
}

std::string AtomicFile::commit() {
  if (fd_ < 0) return "cannot write: the file is not open";
  if (::fsync(fd_) != 0) return system_reason("cannot write");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return system_reason("cannot write");
  if (::rename(temporary_.c_str(), destination_.c_str()) != 0)
    return system_reason("cannot replace the file");
  temporary_.clear();
  sync_directory(destination_);
  return {};
}

}  // namespace skyflat
