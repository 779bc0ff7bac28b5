#include "combine/open_file_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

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

void descriptor_table_reserve(int files) {
  rlimit limit{};
  if (files <= 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  rlim_t top = static_cast<rlim_t>(files) + spare_descriptors;
  if (limit.rlim_cur != RLIM_INFINITY && top >= limit.rlim_cur) top = limit.rlim_cur - 1;
  // A descriptor numbered `top` makes the table hold it; closing it leaves
  // the table as large.
  const int any = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (any < 0) return;
  if (const int high = ::fcntl(any, F_DUPFD_CLOEXEC, static_cast<int>(top)); high >= 0) ::close(high);
  ::close(any);
}

}  // namespace skyflat
