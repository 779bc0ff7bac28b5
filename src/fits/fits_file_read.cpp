#include "fits/fits_file_read.h"

#include "fits/file_bytes.h"
#include "fits/fits_pixels.h"
#include "fits/frame_format.h"

namespace skyflat {

std::string fits_frame_parse(std::span<const unsigned char> file, FitsHeader& header) {
  if (auto why = gzip_reason(file); !why.empty()) return why;
  if (auto why = fits_header_scan(file, header_card_capacity, header); !why.empty()) return why;
  if (auto why = fits_header_check(header); !why.empty()) return why + extension_note(file, header);

  const std::size_t offset = header.data_offset();
  const std::size_t needed = header.data_length();
  const std::size_t present = file.size() > offset ? file.size() - offset : 0;
  if (present < needed)
    return "data area too short: " + std::to_string(static_cast<int>(header.naxis1)) + " x " +
           std::to_string(static_cast<int>(header.naxis2)) + " pixels need " +
           std::to_string(needed) + " bytes from offset " + std::to_string(offset) +
           ", the file holds " + std::to_string(present);

  const std::size_t pixels = needed / 4;
  if (const std::size_t bad = fits_non_number_count(file.data() + offset, pixels); bad > 0)
    return std::to_string(bad) + (bad == 1 ? " pixel is" : " pixels are") +
           " not a number (NaN or infinity)";
  return {};
}

void fits_frame_facts_store(ProgramState& state, const FitsHeader& header, const PixelStats& stats,
                            int plane) {
  for (int i = 0; i < header.card_count(); ++i) state.header_card[i + 1] = header.cards[i];
  state.header_card_count = header.card_count();
  state.bitpix = header.bitpix;
  state.naxis1 = header.naxis1;
  state.naxis2 = header.naxis2;
  state.bzero = header.bzero;
  state.bscale = header.bscale;
  state.frame_mean[plane] = stats.sum / header.naxis1 / header.naxis2;
  state.pixel_min = stats.min;
  state.pixel_max = stats.max;
}

void fits_frame_store(ProgramState& state, const FitsHeader& header, const unsigned char* data,
                      int plane, bool copy_to_display) {
  const PixelStats stats = fits_pixels_store(
      data, static_cast<int>(header.naxis1), static_cast<int>(header.naxis2), column_capacity,
      state.frame_stack.plane(plane), copy_to_display ? state.display_image.data() : nullptr);
  fits_frame_facts_store(state, header, stats, plane);
}

std::optional<Failure> fits_file_read(ProgramState& state, const std::string& path,
                                      bool copy_to_display) {
  if (state.frame_index < 0 || state.frame_index >= plane_capacity)
    return Failure{path, "no frame plane " + std::to_string(state.frame_index)};

  std::vector<unsigned char> bytes;
  if (auto why = file_bytes_read(path, bytes); !why.empty()) return Failure{path, why};
  FitsHeader header;
  if (auto why = fits_frame_parse(bytes, header); !why.empty()) return Failure{path, why};
  fits_frame_store(state, header, bytes.data() + header.data_offset(), state.frame_index,
                   copy_to_display);
  return std::nullopt;
}

}  // namespace skyflat
