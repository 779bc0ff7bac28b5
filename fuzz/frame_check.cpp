#include <cmath>

#include "fits/fits_file_read.h"
#include "fits/fits_pixels.h"
#include "fuzz_checks.h"

namespace skyflat::fuzz {

namespace {

// The plane the checks read frames into: the one Light Frame > Image uses.
constexpr int check_plane = 1;

bool whole_in(double v, double low, double high) { return v >= low && v <= high && v == std::floor(v); }

std::string header_rules(const FitsHeader& h, std::size_t file_size) {
  if (h.cards.empty() || h.card_count() > header_card_capacity) return "card count out of 1..1000";
  for (const auto& c : h.cards)
    if (c.size() != card_length) return "a header card is not 80 characters";
  if (h.cards.back().compare(0, 3, "END") != 0) return "last card kept is not the END card";
  for (std::size_t i = 0; i + 1 < h.cards.size(); ++i)
    if (h.cards[i].compare(0, 3, "END") == 0) return "an END card before the last card";
  if (h.bitpix != -32) return "accepted a BITPIX other than -32";
  if (!whole_in(h.naxis1, 1, max_frame_width)) return "accepted NAXIS1 outside 1..648";
  if (!whole_in(h.naxis2, 1, max_frame_height)) return "accepted NAXIS2 outside 1..489";
  if (h.data_offset() % block_length != 0 || h.data_offset() < h.cards.size() * card_length)
    return "data offset not at the block after the header";
  if (h.data_offset() + h.data_length() > file_size) return "accepted a data area beyond the file";
  return {};
}

std::string stored_rules(const ProgramState& s, const FitsHeader& h, const unsigned char* data) {
  if (s.header_card_count != h.card_count()) return "header_card_count differs from the cards read";
  if (s.header_card[static_cast<std::size_t>(s.header_card_count)] != h.cards.back())
    return "END card not stored at header_card_count";
  if (!(s.pixel_max >= 0) || !(s.pixel_min <= 1000000)) return "value range outside its start values";
  if (!std::isfinite(s.frame_mean[check_plane])) return "frame mean is not a finite number";
  const int w = walk_width(s);
  const int h_ = walk_height(s);
  if (w != static_cast<int>(h.naxis1) || h_ != static_cast<int>(h.naxis2))
    return "walk size differs from the frame size";
  const double* plane = s.frame_stack.written_plane(check_plane);
  if (plane == nullptr) return "frame plane not written";
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = plane[cell_offset(x, y)];
      const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x) * 4;
      if (v != fits_pixel_decode(data + at)) return "stored pixel differs from the file's";
      if (!std::isfinite(v)) return "stored pixel is not finite";
      if (s.display_image.at(x, y) != v) return "display_image differs from the frame plane";
    }
  return {};
}

}  // namespace

std::string frame_bytes_check(ProgramState& state, std::span<const unsigned char> file) {
  FitsHeader header;
  const std::string why = fits_frame_parse(file, header);
  if (!why.empty()) return {};  // rejected: the reason is the whole result
  if (auto broken = header_rules(header, file.size()); !broken.empty()) return broken;
  const unsigned char* data = file.data() + header.data_offset();
  state.frame_index = check_plane;
  fits_frame_store(state, header, data, check_plane, /*copy_to_display=*/true);
  return stored_rules(state, header, data);
}

}  // namespace skyflat::fuzz
