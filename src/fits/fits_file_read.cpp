#include "fits/fits_file_read.h"

#include "fits/fits_pixels.h"
#include "fits/frame_format.h"
#include "state/frame_limits.h"

namespace skyflat {

namespace {

// The frame of a checked header and its data bytes.
Outcome<Frame> frame_from_data(const FitsHeader& header, const unsigned char* data,
                               FramePixels pixels, const std::string& name) {
  const int width = static_cast<int>(header.naxis1);
  const int height = static_cast<int>(header.naxis2);
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  Frame frame;
  frame.header = header;
  if (pixels == FramePixels::keep) frame.pixels.resize(count);
  const PixelStats stats =
      fits_pixels_scan(data, width, height, frame.pixels.empty() ? nullptr : frame.pixels.data());
  if (const std::size_t bad = stats.non_numbers; bad > 0)
    return Failure{name, std::to_string(bad) + (bad == 1 ? " pixel is" : " pixels are") +
                             " not a number (NaN or infinity)"};
  frame.mean = stats.sum / header.naxis1 / header.naxis2;
  frame.pixel_min = stats.min;
  frame.pixel_max = stats.max;
  return frame;
}

}  // namespace

Outcome<Frame> fits_frame_scan(const FrameFile& file, std::vector<unsigned char>& buffer,
                               FramePixels pixels) {
  const std::size_t length = file.header().data_length();
  buffer.resize(length);
  if (auto read = file.read_rows(0, file.height(), buffer.data()); !read) return read.failures();
  return frame_from_data(file.header(), buffer.data(), pixels, file.path());
}

Outcome<Frame> fits_file_read(const std::string& path, FramePixels pixels) {
  auto file = FrameFile::open(path, header_card_capacity);
  if (!file) return file.failures();
  std::vector<unsigned char> buffer;
  return fits_frame_scan(file.value(), buffer, pixels);
}

Outcome<Frame> fits_frame_parse(std::span<const unsigned char> file, const std::string& name) {
  if (auto why = gzip_reason(file); !why.empty()) return Failure{name, why};
  FitsHeader header;
  if (auto why = fits_header_scan(file, header_card_capacity, header); !why.empty())
    return Failure{name, why};
  if (auto why = fits_header_check(header); !why.empty())
    return Failure{name, why + extension_note(file, header)};
  if (auto why = fits_data_length_check(header, file.size()); !why.empty()) return Failure{name, why};
  return frame_from_data(header, file.data() + header.data_offset(), FramePixels::keep, name);
}

}  // namespace skyflat
