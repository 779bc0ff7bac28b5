/*
 * Turns each Progress report into the progress label's text: the list entry being read, the fixed
 * pedestal texts, or the rounded share of columns combined.
 */
#include "combine/progress_text.h"

#include <cmath>

#include "fits/fits_value.h"

namespace skyflat {

std::string pedestal_file_text(int k) { return "pedestal processing / file" + number_text(k); }

std::string percent_text(int x, int width) {
  // Rounds half up: x = 1 and width = 3 give 33.33 + 0.5, floored to 33.
  const double p = std::floor(static_cast<double>(x) / width * 100 + 0.5);
  return number_text(p) + " %";
}

std::string progress_text(const Progress& progress, const std::vector<std::string>& entries) {
  switch (progress.step) {
    case Step::reading:
      return entries.at(static_cast<std::size_t>(progress.index));
    case Step::pedestal:
      return "pedestal processing";
    case Step::pedestal_file:
      return pedestal_file_text(progress.index);
    case Step::combining:
      return percent_text(progress.index, progress.count);
  }
  return {};
}

}  // namespace skyflat
