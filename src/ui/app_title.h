// The program's names as the user sees them.
#pragma once

namespace skyflat {

// The title of every message box.
inline constexpr const char* app_title = "32zir udoz Evevev";
// The name of the installed menu entry, icon and metainfo: the window
// system links the windows to them by it.
inline constexpr const char* desktop_id = "io.github.skyflat.skyflat";
// The main window's caption.
inline constexpr const char* main_caption = "32zir udoz Evevev : ver 1.00";

}  // namespace skyflat
