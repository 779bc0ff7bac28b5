// The image commands of Form1: Light Frame > Image shows the frame named in
// Text1, Processing > Image the flat of the last combination, each in a
// fresh image window.
#include "display/display_range_set.h"
#include "fits/fits_file_read.h"
#include "ui/form1.h"
#include "ui/light_frame_names.h"
#include "ui/state_fill.h"

namespace skyflat {

namespace {

inline constexpr const char* no_flat_text = "No flat has been made yet.";

// The slot Light Frame > Image reads its frame into.
constexpr int image_frame_slot = 1;

// pixel_min and pixel_max over the flat, from 1000000 and 0, and the flat
// copied into display_image.
void flat_scan(ProgramState& state) {
  state.pixel_max = 0;
  state.pixel_min = 1000000;
  const ImageView flat = flat_image(state);
  for (int x = 0; x < flat.width; ++x)
    for (int y = 0; y < flat.height; ++y) {
      const double v = flat.at(x, y);
      if (v > state.pixel_max) state.pixel_max = v;
      if (v < state.pixel_min) state.pixel_min = v;
      state.display_image.at(x, y) = v;
    }
}

// The band of the image frame_index selects, kept in the state.
void display_band_choose(ProgramState& state) {
  const DisplayBand band = display_range_set(displayed_image(state), state.pixel_min, state.pixel_max,
                                             {state.display_low, state.display_range});
  state.display_low = band.low;
  state.display_range = band.range;
}

}  // namespace

void Form1::menu_light_flame_image_Click() {
  if (run_in_progress()) return;
  const std::string t = text1_path();
  if (t.empty() || !light_frame_name_test(t)) return;
  state_.frame_index = image_frame_slot;
  state_.file_name = t;
  const Status read = [&]() -> Status {
    BusyPointer busy(services_);
    auto frame = fits_file_read(t);
    // A rejected file leaves the state as it was: nothing new to show.
    if (!frame) return frame.failures();
    frame_store(state_, frame.value(), image_frame_slot);
    display_band_choose(state_);
    return Done{};
  }();
  if (!read) {
    services_.message_box(read.text());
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
  state_.frame_index = flat_frame_index;
  {
    BusyPointer busy(services_);
    flat_scan(state_);
    state_.file_name = "Flat Image";
    display_band_choose(state_);
  }
  show_image_window();
}

}  // namespace skyflat
