// The progress window's texts for what a combination reports.
#pragma once

#include <string>
#include <vector>

#include "combine/progress.h"

namespace skyflat {

std::string pedestal_file_text(int k);       // "pedestal processing / file 12"
std::string percent_text(int x, int width);  // " 50 %": Int(x / width * 100 + 0.5)

// The label's text for `progress`: the list entry being read, "pedestal
// processing", "pedestal processing / file k", or the share combined.
std::string progress_text(const Progress& progress, const std::vector<std::string>& entries);

}  // namespace skyflat
