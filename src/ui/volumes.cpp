/*
 * Builds the drive list from a mount table. Each mount point is unescaped, then dropped if it is
 * the root, relative, of a pseudo type or a system mount; the rest are sorted, made unique and put
 * after "/". mounted_volumes reads the live table and keeps only directories, and volume_of finds
 * the volume that holds a path.
 */
#include "ui/volumes.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

namespace skyflat {

namespace {

constexpr std::array<std::string_view, 27> pseudo_types = {
    "proc",     "sysfs",      "devtmpfs",  "devpts",      "cgroup",     "cgroup2",  "pstore",
    "bpf",      "securityfs", "debugfs",   "tracefs",     "configfs",   "fusectl",  "hugetlbfs",
    "mqueue",   "autofs",     "binfmt_misc", "efivarfs",  "nsfs",       "rpc_pipefs", "selinuxfs",
    "squashfs", "ramfs",      "fuse.gvfsd-fuse", "fuse.portal", "nfsd", "rootfs"};

bool under(std::string_view path, std::string_view dir) {
  // Matches whole components only: "/sys" holds "/sys/kernel" but not "/sysroot".
  return path == dir || (path.size() > dir.size() && path.substr(0, dir.size()) == dir &&
                         path[dir.size()] == '/');
}

bool system_mount(std::string_view point) {
  // Removable media are kept although /run itself counts as a system mount.
  if (under(point, "/run/media")) return false;
  return under(point, "/proc") || under(point, "/sys") || under(point, "/dev") ||
         under(point, "/run") || under(point, "/snap") || under(point, "/var/lib/docker");
}

// Undoes the octal escapes of the mount table (\040 for a blank).
std::string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The test i + 3 < size checks that three characters follow the backslash: "a\040b" becomes "a
    // b", while "\09x" stays as written.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (std::all_of(digits.begin(), digits.end(),
                                            [](char c) { return c >= '0' && c <= '7'; })) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

}  // namespace

std::vector<std::string> browsable_mount_points(const std::string& mount_table) {
  std::vector<std::string> points;
  std::istringstream lines(mount_table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    // Lines with fewer than three fields are skipped.
    if (!(fields >> device >> point >> type)) continue;
    point = unescape(point);
    if (point.empty() || point[0] != '/' || point == "/") continue;
    if (std::find(pseudo_types.begin(), pseudo_types.end(), type) != pseudo_types.end()) continue;
    if (system_mount(point)) continue;
    points.push_back(point);
  }
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  // Root is skipped in the loop and added here once, so it always heads the list.
  points.insert(points.begin(), "/");
  return points;
}

std::vector<std::string> mounted_volumes() {
  std::ifstream in("/proc/self/mounts");
  std::stringstream table;
  table << in.rdbuf();
  std::vector<std::string> volumes = browsable_mount_points(table.str());
  // Files bound into the tree (/etc/hosts in a container) are no volumes.
  std::erase_if(volumes, [](const std::string& p) {
    std::error_code ec;
    return !std::filesystem::is_directory(p, ec);
  });
  // Puts "/" back in front when the table was unreadable or "/" failed the directory test.
  if (volumes.empty() || volumes.front() != "/") volumes.insert(volumes.begin(), "/");
  return volumes;
}

std::string volume_of(const std::string& path, const std::vector<std::string>& volumes) {
  std::string best = "/";
  for (const auto& v : volumes)
    if ((v == "/" || under(path, v)) && v.size() > best.size()) best = v;
  return best;
}

}  // namespace skyflat
