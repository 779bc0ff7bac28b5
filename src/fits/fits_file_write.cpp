/*
 * Writes the flat as FITS. header_bytes pads the cards from flat_header_cards to whole blocks,
 * each row is then encoded and written, zero bytes fill the last block, and commit makes the file
 * final. Every failure returns at once with the path and the reason, before commit.
 */
#include "fits/fits_file_write.h"

#include <array>

#include "fits/atomic_file.h"
#include "fits/fits_header.h"
#include "fits/fits_real.h"
#include "fits/flat_header.h"
#include "state/frame_limits.h"

namespace skyflat {

namespace {

// The header cards and blank cards, a whole number of 2880-byte blocks.
std::string header_bytes(const std::vector<std::string>& cards, int width, int height) {
  std::string out;
  for (const auto& card : flat_header_cards(cards, width, height)) out += card;
  // Rounds up to a multiple of 2880 with blanks: 20 cards (1600 bytes) become 2880 bytes, and 36
  // cards stay at 2880.
  out.resize((out.size() + block_length - 1) / block_length * block_length, ' ');
  return out;
}

}  // namespace

Status fits_file_write(const std::string& path, const std::vector<std::string>& header_cards,
                       const ImageView& flat) {
  // The size is checked before the file is opened, so a rejected flat creates nothing.
  if (flat.width < 1 || flat.width > max_frame_width || flat.height < 1 ||
      flat.height > max_frame_height)
    return Failure{path, "the flat's size " + std::to_string(flat.width) + " x " +
                             std::to_string(flat.height) + " is not one the program makes"};

  AtomicFile file;
  if (auto why = file.open(path); !why.empty()) return Failure{path, why};

  const std::string header = header_bytes(header_cards, flat.width, flat.height);
  if (auto why = file.write(header.data(), header.size()); !why.empty()) return Failure{path, why};

  // One row buffer is reused for every row; only the first row_bytes of it are written.
  std::array<unsigned char, 4 * column_capacity> row;
  const std::size_t row_bytes = 4 * static_cast<std::size_t>(flat.width);
  for (int y = 0; y < flat.height; ++y) {
    fits_row_encode(flat.row(y), flat.width, row.data());
    if (auto why = file.write(row.data(), row_bytes); !why.empty()) return Failure{path, why};
  }

  const std::size_t data_bytes = row_bytes * static_cast<std::size_t>(flat.height);
  const std::array<unsigned char, block_length> zeros{};
  // The outer modulo gives 0 when the data already fill whole blocks. For 10 x 10 pixels, 400
  // bytes need 2880 - 400 = 2480 zero bytes.
  const std::size_t padding = (block_length - data_bytes % block_length) % block_length;
  if (auto why = file.write(zeros.data(), padding); !why.empty()) return Failure{path, why};

  // Only commit completes the file; each earlier return skips it.
  if (auto why = file.commit(); !why.empty()) return Failure{path, why};
  return Done{};
}

}  // namespace skyflat
