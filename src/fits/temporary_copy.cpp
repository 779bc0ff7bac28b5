/*
 * Detects gzip frames by their first bytes and reads the decompressed size from the trailer. It
 * inflates such a file into an mkstemp file under $TMPDIR or /tmp. TemporaryCopy owns that file's
 * path and unlinks it when destroyed or overwritten by a move; a moved-from copy holds an empty
 * path and removes nothing.
 */
#include "fits/temporary_copy.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace skyflat {

bool is_gzip_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char magic[2] = {0, 0};
  in.read(reinterpret_cast<char*>(magic), 2);
  return in.gcount() == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

std::uint64_t gzip_stated_size(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return 0;
  const std::streamoff size = in.tellg();
  // 18 bytes is the smallest gzip member, a 10-byte header plus an 8-byte trailer, so anything
  // shorter has no trailer to read.
  if (size < 18) return 0;
  in.seekg(size - 4);
  unsigned char trailer[4];
  in.read(reinterpret_cast<char*>(trailer), 4);
  if (in.gcount() != 4) return 0;
  // The last four bytes hold the size modulo 2^32, least significant byte first.
  const std::uint64_t stated = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) |
                               (static_cast<std::uint64_t>(trailer[3]) << 24);
  // Compression never shrinks FITS data below its gzip size by much; a
  // smaller figure has wrapped.
  return stated < static_cast<std::uint64_t>(size) ? UINT64_MAX : stated;
}

TemporaryCopy::~TemporaryCopy() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

TemporaryCopy::TemporaryCopy(TemporaryCopy&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

TemporaryCopy& TemporaryCopy::operator=(TemporaryCopy&& other) noexcept {
  if (this != &other) {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::move(other.path_);
    other.path_.clear();
  }
  return *this;
}

namespace {

struct GzFile {
  gzFile file = nullptr;
  ~GzFile() {
    if (file) gzclose(file);
  }
};

struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

std::string temporary_folder() {
  const char* dir = std::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp.
  return dir && *dir ? dir : "/tmp";
}

}  // namespace

Outcome<TemporaryCopy> TemporaryCopy::gunzip(const std::string& path) {
  GzFile in;
  in.file = gzopen(path.c_str(), "rb");
  if (!in.file) return Failure{path, std::string("cannot open: ") + std::strerror(errno)};
  gzbuffer(in.file, 1 << 20);

  TemporaryCopy copy;
  std::string name = temporary_folder() + "/skyflat-frame-XXXXXX";
  // mkstemp replaces the XXXXXX in place, so it needs a writable, null-terminated buffer.
  std::vector<char> templ(name.begin(), name.end());
  templ.push_back('\0');
  Descriptor out;
  out.fd = ::mkstemp(templ.data());
  if (out.fd < 0)
    return Failure{path, "cannot make a temporary file in " + temporary_folder() + ": " + std::strerror(errno)};
  // From here on, every failure return destroys `copy`, which unlinks the partial file. `out` is
  // declared later, so it is destroyed first and the descriptor is closed before the unlink.
  copy.path_ = templ.data();

  std::vector<char> block(1 << 20);
  for (;;) {
    const int got = gzread(in.file, block.data(), static_cast<unsigned>(block.size()));
    if (got < 0) {
      int code = 0;
      return Failure{path, std::string("cannot decompress: ") + gzerror(in.file, &code)};
    }
    if (got == 0) break;
    // write may store fewer bytes than asked, or be interrupted, so the loop repeats until the
    // whole block is written.
    for (int done = 0; done < got;) {
      const ssize_t put = ::write(out.fd, block.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return Failure{path, "cannot write its decompressed copy " + copy.path_ + ": " + std::strerror(errno)};
      }
      done += static_cast<int>(put);
    }
  }
  return copy;
}

}  // namespace skyflat
