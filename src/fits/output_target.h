// What an output path names, found before anything is written to it, so
// that writing treats it as cp and careful editors do: a device or FIFO is
// written into, a symbolic link is followed to the file it names, a file
// that is replaced keeps its permissions (and its owner when run as root),
// and a read-only file is left alone.
#pragma once

#include <sys/types.h>

#include <string>

#include "state/outcome.h"

namespace skyflat {

struct OutputTarget {
  enum class Kind {
    stream,    // a character or block device or a FIFO: opened and written into
    replace,   // a regular file: replaced by a complete new file
    create,    // nothing there yet: a new file is made
  };
  Kind kind = Kind::create;
  std::string path;         // after following symbolic links
  mode_t mode = 0;          // permission bits of the file replaced
  uid_t owner = 0;          // and its owner and group
  gid_t group = 0;
};

// Follows symbolic links from `destination` (at most 40, as the system
// does) and looks at what is there. Fails, naming `destination`, for a
// directory, a socket, a file without any write bit ("read-only", for every
// user, root included), a file this user may not write, or a path that
// cannot be looked at.
Outcome<OutputTarget> output_target_find(const std::string& destination);

}  // namespace skyflat
