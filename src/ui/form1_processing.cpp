// The Processing > Make commands and File > Save of Form1.
#include "combine/make_sky_flat.h"
#include "fits/menu_file_save.h"
#include "ui/directory_list.h"
#include "ui/form1.h"

namespace skyflat {

void Form1::menu_sky_flat_make_median_Click() {
  if (run_in_progress()) return;
  average_mode = median_mode;
  make_sky_flat();
}

void Form1::menu_sky_flat_make_average_Click() {
  if (run_in_progress()) return;
  average_mode = average_mode_on;
  make_sky_flat();
}

void Form1::make_sky_flat() {
  if (run_in_progress()) return;
  const auto failures = skyflat::make_sky_flat(state_, list_entries(), average_mode, services_);
  update_commands();
  // Told after the progress window has closed and the main window is back;
  // a flat made before stays, to be shown and saved.
  if (!failures.empty()) services_.failures_box(failures);
}

void Form1::menu_file_save_Click() {
  if (run_in_progress()) return;
  skyflat::menu_file_save_Click(state_, Dir1->path(), services_);
}

}  // namespace skyflat
