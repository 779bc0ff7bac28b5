// plane_floor: the least a combination of these frames can take on this
// machine while it keeps every frame as a plane of 64-bit reals. It does
// only what no such run can avoid: every frame file read into memory and
// every plane supplied by the kernel, on all worker threads, as
// `skyflat make` does; it decodes, sorts and writes nothing. Time it as a
// whole process, next to `skyflat make`:
//
//   /usr/bin/time -v build/bench/plane_floor FRAME...
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "combine/work_queue.h"
#include "fits/file_bytes.h"
#include "state/frame_stack.h"

int main(int argc, char** argv) {
  const std::vector<std::string> frames(argv + 1, argv + argc);
  if (frames.empty() || frames.size() > static_cast<std::size_t>(skyflat::plane_capacity)) {
    std::fprintf(stderr, "usage: plane_floor FRAME... (1 to %d frames)\n", skyflat::plane_capacity);
    return 2;
  }
  auto stack = std::make_unique<skyflat::FrameStack>();
  std::vector<std::size_t> sizes(frames.size());
  {
    const int n = static_cast<int>(frames.size());
    skyflat::WorkQueue queue(n, skyflat::worker_count(), [&](int k) {
      thread_local std::vector<unsigned char> bytes;
      const auto i = static_cast<std::size_t>(k);
      if (auto why = skyflat::file_bytes_read(frames[i], bytes); !why.empty())
        std::fprintf(stderr, "%s: %s\n", frames[i].c_str(), why.c_str());
      stack->plane(k)[0] = static_cast<double>(bytes.size());
      sizes[i] = bytes.size();
    });
    for (int k = 0; k < n; ++k) queue.wait_for(k);
  }
  std::size_t total = 0;
  for (std::size_t s : sizes) total += s;
  std::printf("%zu frames, %zu bytes read, %zu planes supplied\n", frames.size(), total, frames.size());
  return 0;
}
