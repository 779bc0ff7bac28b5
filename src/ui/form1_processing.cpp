// The Processing > Make commands and File > Save of Form1.
#include "combine/make_sky_flat.h"
#include "combine/progress_text.h"
#include "ui/directory_list.h"
#include "ui/form1.h"
#include "ui/menu_file_save.h"
#include "ui/state_fill.h"

namespace skyflat {

namespace {

// Marks the state busy and shows the run's windows (main window minimised,
// progress window up) from the run's first step to its end.
class RunWindows {
 public:
  RunWindows(ProgramState& state, WindowServices& services) : state_(state), services_(services) {}
  ~RunWindows() {
    if (!shown_) return;
    services_.run_shown(false);
    state_.run_in_progress = false;
  }
  RunWindows(const RunWindows&) = delete;
  RunWindows& operator=(const RunWindows&) = delete;

  void show() {
    if (shown_) return;
    shown_ = true;
    state_.run_in_progress = true;
    services_.run_shown(true);
  }

 private:
  ProgramState& state_;
  WindowServices& services_;
  bool shown_ = false;
};

}  // namespace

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
  const std::vector<std::string> entries = list_entries();
  const Method method = average_mode == median_mode ? Method::median : Method::average;
  auto flat = [&] {
    RunWindows windows(state_, services_);
    // Each step the engine reports is shown in the progress window, with
    // the state fields the step sets, and lets the windows run.
    return skyflat::make_sky_flat(entries, method, [&](const Progress& p) {
      windows.show();
      if (p.step != Step::combining) state_.frame_index = p.index;
      if (p.step == Step::reading) {
        services_.select_entry(p.index);
        state_.file_name = entries[static_cast<std::size_t>(p.index)];
      }
      if (p.step != Step::pedestal || p.index == 0) services_.progress_text(progress_text(p, entries));
      services_.yield();
    });
  }();
  // Told after the progress window has closed and the main window is back;
  // a flat made before stays, to be shown and saved.
  if (flat) flat_store(state_, flat.value());
  update_commands();
  if (!flat) services_.failures_box(flat.failures());
}

void Form1::menu_file_save_Click() {
  if (run_in_progress()) return;
  skyflat::menu_file_save_Click(state_, Dir1->path(), services_);
}

}  // namespace skyflat
