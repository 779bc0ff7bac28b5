// What a sky flat does to its frames before they are combined: calibration
// frames subtracted, sources masked. Plain data, read from the command line.
#pragma once

#include <string>

#include "combine/source_mask.h"

namespace skyflat {

// What a pixel that every frame masks is made of: all its values, combined
// as if nothing were masked (the default), or only the value of the frame
// where it is faintest once scaled, since sources only add light.
enum class MaskedEverywhere { unmasked, faintest };

struct SkyOptions {
  std::string bias;        // master bias, subtracted from every frame
  std::string dark;        // master dark, subtracted from every frame
  bool scale_dark = false; // the dark times EXPTIME(frame) / EXPTIME(dark)
  bool mask = false;       // sources masked in every frame
  MaskRule rule;
  std::string save_masks;  // a directory for each frame's mask; empty: none
  MaskedEverywhere everywhere = MaskedEverywhere::unmasked;

  bool calibrates() const { return !bias.empty() || !dark.empty(); }
  // Anything asked for, so that an option given without what it needs is
  // refused rather than ignored.
  bool active() const {
    return calibrates() || mask || scale_dark || !save_masks.empty() || everywhere != MaskedEverywhere::unmasked;
  }
};

}  // namespace skyflat
