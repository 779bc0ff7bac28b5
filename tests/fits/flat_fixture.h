// A program state holding a flat as a combination leaves it, for the tests
// of the flat file writer and of File > Save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fits/fits_file_write.h"
#include "state/program_state.h"
#include "support/fits_builder.h"

namespace skyflat::test {

// A flat of width x height made from frames with `cards` (END last); the
// flat's values are values(x, y).
template <class F>
std::unique_ptr<ProgramState> state_with_flat(int width, int height, std::vector<std::string> cards,
                                              F values) {
  auto state = std::make_unique<ProgramState>();
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) state->sky_flat.at(x, y) = values(x, y);
  state->flat_origin.made = true;
  state->flat_origin.width = width;
  state->flat_origin.height = height;
  state->flat_origin.header_cards = std::move(cards);
  return state;
}

// Writes the state's flat to state.file_name, as File > Save does.
inline Status write_flat(const ProgramState& state) {
  return fits_file_write(state.file_name, state.flat_origin.header_cards, flat_image(state));
}

inline std::vector<unsigned char> file_content(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The big-endian 32-bit word at `offset`.
inline std::uint32_t word_at(const std::vector<unsigned char>& bytes, std::size_t offset) {
  return (std::uint32_t{bytes[offset]} << 24) | (std::uint32_t{bytes[offset + 1]} << 16) |
         (std::uint32_t{bytes[offset + 2]} << 8) | std::uint32_t{bytes[offset + 3]};
}

// Names of the entries of a folder, to see that nothing was left behind.
inline std::vector<std::string> folder_entries(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  return names;
}

}  // namespace skyflat::test
