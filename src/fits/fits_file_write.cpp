#include "fits/fits_file_write.h"

#include <array>
#include <string>

#include "fits/atomic_file.h"
#include "fits/fits_header.h"
#include "fits/fits_real.h"
#include "fits/flat_header.h"

namespace skyflat {

namespace {

// The header cards and blank cards, a whole number of 2880-byte blocks.
std::string header_bytes(const FlatOrigin& origin) {
  std::string out;
  for (const auto& card : flat_header_cards(origin.header_cards, origin.width, origin.height))
    out += card;
  out.resize((out.size() + block_length - 1) / block_length * block_length, ' ');
  return out;
}

}  // namespace

std::optional<Failure> fits_file_write(ProgramState& state) {
  const FlatOrigin& origin = state.flat_origin;
  const std::string& path = state.file_name;
  if (!origin.made) return Failure{path, "no flat has been made yet"};
  if (origin.width < 1 || origin.width > max_frame_width || origin.height < 1 ||
      origin.height > max_frame_height)
    return Failure{path, "the flat's size " + std::to_string(origin.width) + " x " +
                             std::to_string(origin.height) + " is not one the program makes"};

  AtomicFile file;
  if (auto why = file.open(path); !why.empty()) return Failure{path, why};

  const std::string header = header_bytes(origin);
  if (auto why = file.write(header.data(), header.size()); !why.empty()) return Failure{path, why};

  std::array<unsigned char, 4 * column_capacity> row;
  const std::size_t row_bytes = 4 * static_cast<std::size_t>(origin.width);
  for (int y = 0; y < origin.height; ++y) {
    fits_row_encode(state.sky_flat.row(y), origin.width, row.data());
    if (auto why = file.write(row.data(), row_bytes); !why.empty()) return Failure{path, why};
  }

  const std::size_t data_bytes = row_bytes * static_cast<std::size_t>(origin.height);
  const std::array<unsigned char, block_length> zeros{};
  const std::size_t padding = (block_length - data_bytes % block_length) % block_length;
  if (auto why = file.write(zeros.data(), padding); !why.empty()) return Failure{path, why};

  if (auto why = file.commit(); !why.empty()) return Failure{path, why};
  return std::nullopt;
}

}  // namespace skyflat
