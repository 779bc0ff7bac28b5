// The volumes the drive list offers on Linux, Qt-free: the root "/" first,
// then the mounted file systems a user would browse, by mount point. Pseudo
// file systems (proc, sysfs, cgroup, ...), system mounts under /proc, /sys,
// /dev and /run (except removable media under /run/media) and snap images
// are left out.
#pragma once

#include <string>
#include <vector>

namespace skyflat {

// The mount points of a mount table in the form of /proc/self/mounts
// (device, mount point with octal escapes such as \040, type, ...), "/"
// first, the others sorted, each once.
std::vector<std::string> browsable_mount_points(const std::string& mount_table);

// The mount points of this machine that are directories, from
// /proc/self/mounts; just "/" when it cannot be read.
std::vector<std::string> mounted_volumes();

// The volume of `volumes` that holds `path`: the longest mount point that
// is `path` or one of its ancestors.
std::string volume_of(const std::string& path, const std::vector<std::string>& volumes);

}  // namespace skyflat
