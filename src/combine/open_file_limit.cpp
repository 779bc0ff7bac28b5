#include "combine/open_file_limit.h"

#include <sys/resource.h>

namespace skyflat {

namespace {
// Descriptors left for the window system, the flat file and the like.
constexpr rlim_t spare_descriptors = 64;
}  // namespace

bool open_files_fit(int files) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  const rlim_t wanted = static_cast<rlim_t>(files) + spare_descriptors;
  if (limit.rlim_cur == RLIM_INFINITY || wanted <= limit.rlim_cur) return true;
  if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) return false;
  limit.rlim_cur = wanted;
  return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace skyflat
