// A file that replaces its destination only when it is complete: it is
// written under a temporary name beside the destination and renamed over it
// by commit(). Until then an existing file of that name is untouched; a file
// that is not committed is removed when the object goes.
#pragma once

#include <cstddef>
#include <string>

namespace skyflat {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary file for `destination`. Each call returns an empty
  // string, or the reason it failed (with the system's own words).
  std::string open(const std::string& destination);
  // Appends `size` bytes with one write (repeated only when the system
  // takes part of them).
  std::string write(const void* bytes, std::size_t size);
  // Flushes the file to the disk, closes it and renames it over the
  // destination.
  std::string commit();
  // The temporary file's descriptor (-1 when none is open), for writers
  // that place their bytes at offsets of their own.
  int descriptor() const { return fd_; }

 private:
  void discard();

  std::string destination_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace skyflat
