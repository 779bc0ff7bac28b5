// `make`, `info` and `preview` with --any-frame: frames of any FITS image
// type, read through CFITSIO in a memory budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace skyflat {

// True when the words of a command ask for --any-frame (before any "--").
bool wants_any_frame(const std::vector<std::string>& args);

int any_frame_make_command(const std::vector<std::string>& args);
int any_frame_info_command(const std::vector<std::string>& args);
int any_frame_preview_command(const std::vector<std::string>& args);

// "512M", "2G", "1048576", "64k": bytes (powers of 1024); nothing when the
// text is not a size.
std::optional<std::uint64_t> memory_size(const std::string& text);

}  // namespace skyflat
