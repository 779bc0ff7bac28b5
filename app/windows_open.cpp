#include "windows_open.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace skyflat {

namespace {

constexpr const char* module_name = "skyflat-windows.so";
constexpr const char* entry_name = "skyflat_windows_main";

// Next to the program (a build folder), then where the install rules put
// it, relative to the program so that any prefix works.
std::vector<std::filesystem::path> module_places() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  const std::filesystem::path folder = error ? std::filesystem::path(".") : program.parent_path();
  return {folder / module_name, (folder / SKYFLAT_WINDOWS_DIR / module_name).lexically_normal()};
}

}  // namespace

int windows_open(int argc, char** argv) {
  std::string reason;
  for (const auto& place : module_places()) {
    std::error_code error;
    if (!std::filesystem::exists(place, error)) {
      reason += (reason.empty() ? "" : ", ") + place.string() + " does not exist";
      continue;
    }
    // Never closed: the windows run until the program ends.
    void* module = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
      reason = dlerror();
      break;
    }
    using Entry = int (*)(int, char**);
    const auto entry = reinterpret_cast<Entry>(dlsym(module, entry_name));
    if (entry == nullptr) {
      reason = place.string() + " has no " + entry_name;
      break;
    }
    return entry(argc, argv);
  }
  std::fprintf(stderr, "skyflat: cannot open the windows: %s\n", reason.c_str());
  return 1;
}

}  // namespace skyflat
