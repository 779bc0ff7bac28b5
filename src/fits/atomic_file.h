// Writing an output file the way cp and careful editors do (see
// output_target_find): a device or FIFO is opened and written into; any
// other destination is replaced only when the new file is complete. The new
// file is written as an unnamed file in the destination's folder (O_TMPFILE)
// where the file system allows it, else under a short hidden name there,
// and is renamed over the destination by commit(). Until then an existing
// file is untouched; a file that is not committed is removed when the
// object goes, and SIGINT or SIGTERM removes it too. A symbolic link is
// followed: the file it names is replaced and the link stays. A replaced
// file keeps its permission bits, and its owner and group when run as root.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "fits/output_target.h"

namespace skyflat {

class AtomicFile {
 public:
  // How the new file is made before commit(): `named` always uses a
  // hidden name (for tests of that way).
  enum class Temporary { unnamed_where_possible, named };

  explicit AtomicFile(Temporary temporary = Temporary::unnamed_where_possible)
      : temporary_kind_(temporary) {}
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Looks at `destination` and opens what will be written. Each call
  // returns an empty string, or the reason it failed (with the system's
  // own words).
  std::string open(const std::string& destination);
  // Appends `size` bytes with one write (repeated only when the system
  // takes part of them).
  std::string write(const void* bytes, std::size_t size);
  // Flushes the file to the disk, closes it and puts it in place of the
  // destination (a device or FIFO is only closed).
  std::string commit();
  // The temporary file's descriptor (-1 when none is open), for writers
  // that place their bytes at offsets of their own.
  int descriptor() const { return fd_; }

 private:
  std::string open_temporary();
  std::string claim_temporary(const std::function<bool(const std::string&)>& take, const char* what);
  std::string open_named();
  std::string name_unnamed();
  void keep_mode_and_owner();
  void discard();

  Temporary temporary_kind_;
  OutputTarget target_;
  int dir_fd_ = -1;       // the destination's folder
  int fd_ = -1;
  std::string temporary_; // the hidden name in dir_fd_, when the file has one
  int cleanup_slot_ = -1;
};

}  // namespace skyflat
