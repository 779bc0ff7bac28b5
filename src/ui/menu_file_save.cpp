/*
 * Saves the flat for File > Save: it checks the state, has the user confirm the path built from
 * the browsed directory, then writes the header cards and flat image as FITS.
 */
#include "ui/menu_file_save.h"

#include "fits/fits_file_write.h"

namespace skyflat {

std::string flat_file_path(const std::string& directory) {
  if (directory.empty()) return flat_file_name;
  // "/data/" and "/data" both give "/data/flat.fit".
  const std::string separator = directory.back() == '/' ? "" : "/";
  return directory + separator + flat_file_name;
}

bool menu_file_save_Click(ProgramState& state, const std::string& directory,
                          WindowServices& services) {
  if (state.run_in_progress) {
    services.message_box("A combination is running: save the flat when it has finished.");
    return false;
  }
  if (!state.flat_origin.made) {
    services.message_box("Nothing to save: no flat has been made yet.");
    return false;
  }
  const std::string path = flat_file_path(directory);
  if (!services.confirm_box(path)) return false;

  // The name is set before writing, so it stays even when the write fails.
  state.file_name = path;
  const Status written = [&] {
    BusyPointer busy(services);
    return fits_file_write(path, state.flat_origin.header_cards, flat_image(state));
  }();
  if (!written) services.message_box(written.text());
  return written.ok();
}

}  // namespace skyflat
