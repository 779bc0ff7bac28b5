// The box that tells why Make made no flat: the first reasons in its text,
// every reason under "Show Details...", and the closing line that no flat
// was made, so that a long list of failures keeps the box on the screen.
#pragma once

#include <QMessageBox>
#include <memory>
#include <vector>

#include "state/failure.h"

namespace skyflat {

inline constexpr const char* no_flat_made_text = "No flat was made.";
// Reasons shown in the box's text; with more, all of them are under
// "Show Details...". (The box wraps a reason wider than it can be.)
inline constexpr int failed_box_reasons_shown = 8;

// The box's text: the first reasons, how many more there are, and
// "No flat was made." as its last line.
QString make_failed_text(const std::vector<Failure>& failures);

// The OK box under the program's title, with every reason as its details
// when the text does not show them all.
std::unique_ptr<QMessageBox> make_failed_box(const std::vector<Failure>& failures, QWidget* parent);

}  // namespace skyflat
