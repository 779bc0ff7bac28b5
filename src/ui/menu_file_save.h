// File > Save: the flat as "flat.fit" in the directory being browsed, after
// the user has confirmed the path.
#pragma once

#include <string>

#include "state/program_state.h"
#include "ui/window_services.h"

namespace skyflat {

inline constexpr const char* flat_file_name = "flat.fit";

// `directory` + "/" + "flat.fit", without doubling a separator that ends
// the directory ("/" gives "/flat.fit"). An empty directory gives
// "flat.fit", in the current directory.
std::string flat_file_path(const std::string& directory);

// Refuses, with a message, while a combination runs or before any flat has
// been made. Otherwise asks services.confirm_box with the path as its text;
// on OK sets state.file_name to it and writes the flat with the busy pointer
// shown, and tells a failure with services.message_box. True only when the
// file was written.
bool menu_file_save_Click(ProgramState& state, const std::string& directory,
                          WindowServices& services);

}  // namespace skyflat
