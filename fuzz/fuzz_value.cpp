// libFuzzer target: arbitrary bytes as the value field of a header card.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view field(reinterpret_cast<const char*>(data), size);
  const auto broken = skyflat::fuzz::value_field_check(field);
  if (!broken.empty()) {
    std::fprintf(stderr, "value check failed: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
