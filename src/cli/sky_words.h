// The words of a sky flat on make and info --any-frame: --bias, --dark,
// --scale-dark, --mask-sources and its settings, --save-masks; and what
// info reports of a frame's sky.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "combine/any_frame_combine.h"
#include "combine/sky_options.h"
#include "fits/any_frame_set.h"
#include "state/outcome.h"

namespace skyflat {

// Takes args[i] (and its value word) when it is one of the sky options:
// true then. A value that is missing or wrong leaves what is wrong in
// `bad` (the command then fails with status 1, writing nothing).
bool sky_option_take(const std::vector<std::string>& args, std::size_t& i, SkyOptions& sky, std::string& bad);

// Takes --reject minmax:L,H and --sigma-clip KLOW,KHIGH (a --sigma-clip
// without a comma is left to the caller), as sky_option_take.
bool reject_option_take(const std::vector<std::string>& args, std::size_t& i, CombineRule& rule, std::string& bad);

// Frame 0 of `set` measured as a sky flat would measure it: background,
// sigma and masked_fraction (when masking). A frame more than half masked
// gets a warning on stderr. With --save-masks its mask is written too.
Outcome<std::vector<std::pair<std::string, double>>> sky_facts(AnyFrameSet& set, const SkyOptions& sky,
                                                                std::uint64_t memory);

}  // namespace skyflat
