/*
 * Copies what the core returns into the ProgramState fields the windows read. flat_store runs
 * frame_store on the last frame first, so its own frame levels and display image replace what that
 * call set.
 */
#include "ui/state_fill.h"

#include <algorithm>

namespace skyflat {

void frame_store(ProgramState& state, const Frame& frame, int slot) {
  const FitsHeader& header = frame.header;
  const int cards = std::min(header.card_count(), header_card_capacity);
  // Cards start at index 1 of header_card, and any beyond header_card_capacity are dropped.
  for (int i = 0; i < cards; ++i) state.header_card[static_cast<std::size_t>(i + 1)] = header.cards[static_cast<std::size_t>(i)];
  state.header_card_count = cards;
  state.bitpix = header.bitpix;
  state.naxis1 = header.naxis1;
  state.naxis2 = header.naxis2;
  state.bzero = header.bzero;
  state.bscale = header.bscale;
  if (slot >= 0 && slot < frame_capacity) state.frame_mean[static_cast<std::size_t>(slot)] = frame.mean;
  state.pixel_min = frame.pixel_min;
  state.pixel_max = frame.pixel_max;
  if (!frame.pixels.empty()) state.display_image.assign(frame.view());
}

void flat_store(ProgramState& state, const SkyFlat& flat) {
  const int n = static_cast<int>(flat.frame_means.size());
  // With N frames the last one's slot is N - 1; with none it is -1, which frame_store's range
  // check skips.
  frame_store(state, flat.last_frame, n - 1);
  for (int k = 0; k < n && k < frame_capacity; ++k)
    state.frame_mean[static_cast<std::size_t>(k)] = flat.frame_means[static_cast<std::size_t>(k)];
  state.mean_level = flat.mean_level;
  state.frame_index = n;
  state.sky_flat.assign(flat.view());
  state.display_image.assign(flat.view());
  state.flat_origin.made = true;
  state.flat_origin.width = flat.width;
  state.flat_origin.height = flat.height;
  state.flat_origin.header_cards = flat.last_frame.header.cards;
}

}  // namespace skyflat
