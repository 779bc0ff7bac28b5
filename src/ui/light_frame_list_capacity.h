// The light frame list's capacity and the message shown when it is full.
#pragma once

namespace skyflat {

inline constexpr int light_frame_list_capacity = 250;
// The message names 25, but the list holds 250: the text is the program's own.
inline constexpr const char* light_frame_list_full_text = "Light Flame List FULL (max=25)";

}  // namespace skyflat
