// The image commands of Form1: Light Frame > Image shows the frame named in
// Text1, Processing > Image the flat of the last combination, each in a
// fresh image window.
#include "display/display_range_set.h"
#include "fits/fits_file_read.h"
#include "ui/form1.h"
#include "ui/light_frame_names.h"

namespace skyflat {

namespace {

inline constexpr const char* no_flat_text = "No flat has been made yet.";

// Gives the state the flat's size while the flat is scanned, scaled and
// drawn, and the size of the last file read back afterwards: the flat keeps
// its own size even when a frame of another size was shown since.
class FlatSize {
 public:
  explicit FlatSize(ProgramState& state)
      : state_(state), naxis1_(state.naxis1), naxis2_(state.naxis2) {
    state_.naxis1 = state_.flat_origin.width;
    state_.naxis2 = state_.flat_origin.height;
  }
  ~FlatSize() {
    state_.naxis1 = naxis1_;
    state_.naxis2 = naxis2_;
  }
  FlatSize(const FlatSize&) = delete;
  FlatSize& operator=(const FlatSize&) = delete;

 private:
  ProgramState& state_;
  double naxis1_;
  double naxis2_;
};

// pixel_min and pixel_max over the flat, from 1000000 and 0, and the flat
// copied into display_image.
void flat_scan(ProgramState& state) {
  state.pixel_max = 0;
  state.pixel_min = 1000000;
  const int width = walk_width(state);
  const int height = walk_height(state);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y) {
      const double v = state.sky_flat.at(x, y);
      if (v > state.pixel_max) state.pixel_max = v;
      if (v < state.pixel_min) state.pixel_min = v;
      state.display_image.at(x, y) = v;
    }
}

}  // namespace

void Form1::menu_light_flame_image_Click() {
  if (run_in_progress()) return;
  const std::string t = text1_path();
  if (t.empty() || !light_frame_name_test(t)) return;
  state_.frame_index = 1;
  state_.file_name = t;
  std::optional<Failure> failure;
  {
    BusyPointer busy(services_);
    failure = fits_file_read(state_, t);
    // A rejected file leaves the state as it was: nothing new to show.
    if (!failure) display_range_set(state_);
  }
  if (failure) {
    services_.message_box(failure->text());
    return;
  }
  show_image_window();
}

void Form1::menu_sky_flat_image_Click() {
  if (run_in_progress()) return;
  if (!state_.flat_origin.made) {
    services_.message_box(no_flat_text);
    return;
  }
  FlatSize flat_size(state_);
  state_.frame_index = flat_frame_index;
  {
    BusyPointer busy(services_);
    flat_scan(state_);
    state_.file_name = "Flat Image";
    display_range_set(state_);
  }
  show_image_window();
}

}  // namespace skyflat
