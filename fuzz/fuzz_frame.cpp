// libFuzzer target: arbitrary bytes as a frame file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto broken = skyflat::fuzz::frame_bytes_check({data, size});
  if (!broken.empty()) {
    std::fprintf(stderr, "frame check failed: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
