/*
 * Checks, for fuzzing, a byte buffer that fits_frame_parse accepts against the rules a parsed
 * frame must keep. The header must have 1 to header_card_capacity cards of card_length characters,
 * with exactly one END card at the end, BITPIX -32, whole axis sizes within the largest frame, and
 * a data area that starts on a block boundary after the cards and ends inside the file. Then each
 * pixel must equal the decoded file word, be finite and lie within the frame's minimum and
 * maximum. The result is empty when the rules hold or the bytes were rejected; otherwise it names
 * the first rule broken.
 */
#include <cmath>

#include "fits/fits_file_read.h"
#include "fits/fits_pixels.h"
#include "fuzz_checks.h"
#include "state/program_state.h"

namespace skyflat::fuzz {

namespace {

// NaN fails every comparison here, and 648.5 fails the floor test.
bool whole_in(double v, double low, double high) { return v >= low && v <= high && v == std::floor(v); }

std::string header_rules(const FitsHeader& h, std::size_t file_size) {
  if (h.cards.empty() || h.card_count() > header_card_capacity) return "card count out of 1..1000";
  for (const auto& c : h.cards)
    if (c.size() != card_length) return "a header card is not 80 characters";
  if (!fits_end_card(h.cards.back())) return "last card kept is not the END card";
  for (std::size_t i = 0; i + 1 < h.cards.size(); ++i)
    if (fits_end_card(h.cards[i])) return "an END card before the last card";
  if (h.bitpix != -32) return "accepted a BITPIX other than -32";
  if (!whole_in(h.naxis1, 1, max_frame_width)) return "accepted NAXIS1 outside 1..648";
  if (!whole_in(h.naxis2, 1, max_frame_height)) return "accepted NAXIS2 outside 1..489";
  // The offset must be a multiple of block_length and must not fall inside the cards.
  if (h.data_offset() % block_length != 0 || h.data_offset() < h.cards.size() * card_length)
    return "data offset not at the block after the header";
  if (h.data_offset() + h.data_length() > file_size) return "accepted a data area beyond the file";
  return {};
}

std::string frame_rules(const Frame& f, const unsigned char* data) {
  // The tests are negated so that a NaN value also counts as broken.
  if (!(f.pixel_max >= 0) || !(f.pixel_min <= 1000000)) return "value range outside its start values";
  if (!std::isfinite(f.mean)) return "frame mean is not a finite number";
  if (f.pixels.size() != static_cast<std::size_t>(f.width()) * static_cast<std::size_t>(f.height()))
    return "pixel count differs from the frame size";
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    const double v = f.pixels[i];
    // Pixel i is the 4-byte word at 4 * i from the data start, so pixels must be kept in file
    // order.
    if (v != fits_pixel_decode(data + 4 * i)) return "pixel differs from the file's";
    if (!std::isfinite(v)) return "pixel is not finite";
    if (v < f.pixel_min || v > f.pixel_max) return "pixel outside the value range";
  }
  return {};
}

}  // namespace

std::string frame_bytes_check(std::span<const unsigned char> file) {
  auto frame = fits_frame_parse(file);
  if (!frame) return {};  // rejected: the reason is the whole result
  if (auto broken = header_rules(frame->header, file.size()); !broken.empty()) return broken;
  return frame_rules(frame.value(), file.data() + frame->header.data_offset());
}

}  // namespace skyflat::fuzz
