// Reading a whole regular file into memory. Only regular files are opened:
// a directory, a FIFO or a device is refused without blocking.
#pragma once

#include <string>
#include <vector>

namespace skyflat {

// Fills `bytes` with the content of `path` (resized to fit; its capacity is
// reused between calls). Returns an empty string, or the reason it failed.
std::string file_bytes_read(const std::string& path, std::vector<unsigned char>& bytes);

}  // namespace skyflat
