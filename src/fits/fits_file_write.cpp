#include "fits/fits_file_write.h"

#include <cstring>
#include <fstream>
#include <vector>

#include "fits/fits_header.h"

namespace skyflat {

// Plain first version: header cards, blank cards, rows of float32 values.
std::optional<Failure> fits_file_write(ProgramState& state) {
  const FlatOrigin& origin = state.flat_origin;
  if (!origin.made) return Failure{state.file_name, "no flat has been made yet"};
  std::ofstream out(state.file_name, std::ios::binary | std::ios::trunc);
  if (!out) return Failure{state.file_name, "cannot create the file"};
  std::size_t n = 0;
  for (const auto& card : origin.header_cards) out.write(card.data(), card_length), ++n;
  const std::string blank(card_length, ' ');
  while (n % cards_per_block != 0) out.write(blank.data(), card_length), ++n;
  std::size_t bytes = n * card_length;
  for (int y = 0; y < origin.height; ++y)
    for (int x = 0; x < origin.width; ++x) {
      const float v = static_cast<float>(state.sky_flat.at(x, y));
      std::uint32_t w;
      std::memcpy(&w, &v, 4);
      const unsigned char b[4] = {static_cast<unsigned char>(w >> 24), static_cast<unsigned char>(w >> 16),
                                  static_cast<unsigned char>(w >> 8), static_cast<unsigned char>(w)};
      out.write(reinterpret_cast<const char*>(b), 4);
      bytes += 4;
    }
  const std::vector<char> pad((block_length - bytes % block_length) % block_length, 0);
  out.write(pad.data(), static_cast<std::streamsize>(pad.size()));
  out.close();
  if (!out) return Failure{state.file_name, "write failed"};
  return std::nullopt;
}

}  // namespace skyflat
