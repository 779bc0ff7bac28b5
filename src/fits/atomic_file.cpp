#include "fits/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <filesystem>

#include "fits/interrupt_cleanup.h"

namespace skyflat {

namespace {

std::string system_reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A short hidden name, unique to this process and call: it fits whatever
// the length of the destination's own name.
std::string temporary_name() {
  static std::atomic<unsigned> counter{0};
  return ".skyflat-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

std::string folder_of(const std::string& path) {
  const std::filesystem::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : ".";
}

std::string name_of(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// Makes the rename itself durable; a folder that cannot be synced is no
// reason to fail a write that has already succeeded.
void sync_folder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// An unnamed file can be given a name only through /proc (linkat with
// AT_EMPTY_PATH needs a privilege).
bool can_name_unnamed_files() { return ::access("/proc/self/fd", X_OK) == 0; }

}  // namespace

AtomicFile::~AtomicFile() { discard(); }

void AtomicFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlinkat(dir_fd_, temporary_.c_str(), 0);
  temporary_.clear();
  interrupt_cleanup_release(cleanup_slot_);
  cleanup_slot_ = -1;
  if (dir_fd_ >= 0) ::close(dir_fd_);
  dir_fd_ = -1;
}

std::string AtomicFile::open(const std::string& destination) {
  discard();
  auto target = output_target_find(destination);
  if (!target) return target.failure().reason;
  target_ = std::move(target.value());

  if (target_.kind == OutputTarget::Kind::stream) {
    fd_ = ::open(target_.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    return fd_ < 0 ? system_reason("cannot open the file for writing") : std::string();
  }
  dir_fd_ = ::open(folder_of(target_.path).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) return system_reason("cannot create the file");
  return open_temporary();
}

std::string AtomicFile::open_temporary() {
  if (temporary_kind_ == Temporary::unnamed_where_possible && can_name_unnamed_files()) {
    // Mode 0666 less the umask: the permissions any new file gets.
    fd_ = ::openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd_ >= 0) return {};
    // Not every file system has unnamed files: a named one says why not,
    // when it cannot be made either.
  }
  return open_named();
}

// Tries `take(name)` under fresh temporary names, each registered for
// removal on a signal before it can exist, until one is free; `what` names
// the step in a failure.
std::string AtomicFile::claim_temporary(const std::function<bool(const std::string&)>& take,
                                        const char* what) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = temporary_name();
    cleanup_slot_ = interrupt_cleanup_register(dir_fd_, name.c_str());
    if (take(name)) {
      temporary_ = name;
      return {};
    }
    const int error = errno;
    interrupt_cleanup_release(cleanup_slot_);
    cleanup_slot_ = -1;
    errno = error;
    if (errno != EEXIST) return system_reason(what);
  }
  return std::string(what) + ": no free temporary name beside it";
}

std::string AtomicFile::open_named() {
  return claim_temporary(
      [this](const std::string& name) {
        fd_ = ::openat(dir_fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        return fd_ >= 0;
      },
      "cannot create the file");
}

// Gives the unnamed file a short hidden name, to be renamed over the
// destination (linkat cannot replace a file).
std::string AtomicFile::name_unnamed() {
  const std::string fd_path = "/proc/self/fd/" + std::to_string(fd_);
  return claim_temporary(
      [&](const std::string& name) {
        return ::linkat(AT_FDCWD, fd_path.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      },
      "cannot replace the file");
}

void AtomicFile::keep_mode_and_owner() {
  if (target_.kind != OutputTarget::Kind::replace) return;
  // The owner first: a change of owner clears the set-user-ID bits. Only
  // root may give a file away; for others the file is theirs anyway.
  if (::geteuid() == 0) (void)::fchown(fd_, target_.owner, target_.group);
  (void)::fchmod(fd_, target_.mode);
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
  if (target_.kind == OutputTarget::Kind::stream) {
    // A FIFO or a terminal has nothing to flush to a disk.
    std::string why;
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
      why = system_reason("cannot write");
    if (::close(fd_) != 0 && why.empty()) why = system_reason("cannot write");
    fd_ = -1;
    return why;
  }

  keep_mode_and_owner();
  if (::fsync(fd_) != 0) return system_reason("cannot write");
  if (temporary_.empty())
    if (auto why = name_unnamed(); !why.empty()) return why;
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return system_reason("cannot write");
  if (::renameat(dir_fd_, temporary_.c_str(), dir_fd_, name_of(target_.path).c_str()) != 0)
    return system_reason("cannot replace the file");
  temporary_.clear();
  interrupt_cleanup_release(cleanup_slot_);
  cleanup_slot_ = -1;
  sync_folder(folder_of(target_.path));
  return {};
}

}  // namespace skyflat
