// The program's names as the user sees them.
#pragma once

namespace skyflat {

// The title of every message box.
inline constexpr const char* app_title = "32zir udoz Evevev";
// The main window's caption.
inline constexpr const char* main_caption = "32zir udoz Evevev : ver 1.00";

}  // namespace skyflat
