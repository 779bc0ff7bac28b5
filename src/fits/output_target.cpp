/*
 * Works out, before any writing, what an output path names. Devices and FIFOs are accepted by the
 * name given. Otherwise symbolic links are followed one at a time with lstat and readlink until a
 * real entry or a missing one is reached. Permission bits and ownership of a replaced file are
 * recorded so that the writer can restore them.
 */
#include "fits/output_target.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace skyflat {

namespace {

constexpr int max_links = 40;

// The path a symbolic link at `link` names, relative to the link's folder.
std::string link_target(const std::string& link, std::string& why) {
  // readlink does not add a terminator and silently truncates, so a result that fills the buffer
  // may be cut short; the buffer is then doubled and the read is repeated.
  std::string target(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), target.data(), target.size());
    if (n < 0) {
      why = std::string("cannot read the symbolic link: ") + std::strerror(errno);
      return {};
    }
    if (static_cast<std::size_t>(n) < target.size()) {
      target.resize(static_cast<std::size_t>(n));
      break;
    }
    target.resize(target.size() * 2);
  }
  // A relative target is taken from the link's own folder, so link "out/a.fits" naming "../b.fits"
  // gives "out/../b.fits".
  if (!target.empty() && target.front() == '/') return target;
  return (std::filesystem::path(link).parent_path() / target).string();
}

}  // namespace

Outcome<OutputTarget> output_target_find(const std::string& destination) {
  if (destination.empty()) return Failure{destination, "no file name given"};
  OutputTarget target;
  target.path = destination;
  struct stat st {};
  // A device or FIFO is opened by the name given, so that the system follows
  // the links, /dev/stdout's to a pipe included.
  if (::stat(destination.c_str(), &st) == 0 &&
      (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode))) {
    target.kind = OutputTarget::Kind::stream;
    return target;
  }
  // Each pass either stops or follows one link. After 40 links have been followed, finding another
  // one fails with ELOOP.
  for (int links = 0;; ++links) {
    if (::lstat(target.path.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        target.kind = OutputTarget::Kind::create;
        // A missing path ending in a slash, such as "out/", has no file name to create. A dangling
        // link reaches this point with its target's path.
        if (!std::filesystem::path(target.path).has_filename())
          return Failure{destination, "names a directory, not a file"};
        return target;
      }
      return Failure{destination, std::string("cannot create the file: ") + std::strerror(errno)};
    }
    if (!S_ISLNK(st.st_mode)) break;
    if (links == max_links) return Failure{destination, std::string("cannot write the file: ") + std::strerror(ELOOP)};
    std::string why;
    target.path = link_target(target.path, why);
    if (!why.empty()) return Failure{destination, why};
  }

  if (S_ISDIR(st.st_mode)) return Failure{destination, std::string("cannot replace the file: ") + std::strerror(EISDIR)};
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode)) {
    target.kind = OutputTarget::Kind::stream;
    return target;
  }
  if (!S_ISREG(st.st_mode)) return Failure{destination, "is not a regular file, a device or a FIFO"};
  // Root passes access(W_OK) even without write bits, so the bits are checked first to keep a
  // read-only file untouched for every user.
  if ((st.st_mode & 0222) == 0)
    return Failure{destination, "the file is read-only (it has no write permission); it is left as it is"};
  if (::access(target.path.c_str(), W_OK) != 0)
    return Failure{destination, std::string("cannot write the file: ") + std::strerror(errno)};
  target.kind = OutputTarget::Kind::replace;
  target.mode = st.st_mode & 07777;
  target.owner = st.st_uid;
  target.group = st.st_gid;
  return target;
}

}  // namespace skyflat
