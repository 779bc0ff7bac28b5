/*
 * Turns the typed light frame name into the directory that auto add lists, then gathers that
 * directory's passing files as full paths, never more than the room left.
 */
#include "ui/auto_add.h"

#include "ui/directory_listing.h"
#include "ui/light_frame_names.h"

namespace skyflat {

std::string auto_add_directory(const std::string& text, const std::string& file_list_path) {
  if (character_count(text) < 4) return file_list_path;
  if (!fourth_from_end_is_dot(text)) return text;
  const auto slash = text.rfind('/');
  return slash == std::string::npos ? text : text.substr(0, slash + 1);
}

std::vector<std::string> auto_add_entries(const std::string& dir, int room) {
  std::vector<std::string> entries;
  if (room <= 0 || dir.empty()) return entries;
  for (const auto& name : plain_file_names(dir)) {
    if (name == "." || name == ".." || !auto_add_extension_test(name)) continue;
    entries.push_back(path_with_name(dir, name));
    // Stops once the room is filled: with room 3 and five passing files, only the first three by
    // name are kept.
    if (static_cast<int>(entries.size()) == room) break;
  }
  return entries;
}

}  // namespace skyflat
