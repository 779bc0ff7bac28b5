/*
 * Turns a frame's header and data bytes into a Frame: a PixelScan over the data gives the mean,
 * the range and, when kept, the pixels. fits_frame_scan reads an opened FrameFile in pieces of
 * rows into one buffer and scans each piece as it arrives. fits_file_read opens the file and
 * passes it on. fits_frame_parse runs the header scan, the header check and the data-length check
 * on bytes in memory, then scans all the data at once. Both paths end in frame_from_stats, which
 * fails a frame with any NaN or infinity.
 */
#include "fits/fits_file_read.h"

#include <algorithm>
#include <utility>

#include "fits/fits_pixels.h"
#include "fits/frame_format.h"
#include "state/frame_limits.h"

namespace skyflat {

namespace {

// The frame of a checked header, from the statistics of its pixels.
Outcome<Frame> frame_from_stats(const FitsHeader& header, const PixelStats& stats,
                                std::vector<double> pixels, const std::string& name) {
  // Any nonzero count fails the whole frame, and the message is singular only for exactly one
  // pixel.
  if (const std::size_t bad = stats.non_numbers; bad > 0)
    return Failure{name, std::to_string(bad) + (bad == 1 ? " pixel is" : " pixels are") +
                             " not a number (NaN or infinity)"};
  Frame frame;
  frame.header = header;
  // The division is by naxis1 and then by naxis2, not by their product: a sum of 1200 over 4 x 3
  // gives 1200 / 4 = 300, then 300 / 3 = 100.
  frame.mean = stats.sum / header.naxis1 / header.naxis2;
  frame.pixel_min = stats.min;
  frame.pixel_max = stats.max;
  frame.pixels = std::move(pixels);
  return frame;
}

// The frame of a checked header and its data bytes.
Outcome<Frame> frame_from_data(const FitsHeader& header, const unsigned char* data,
                               FramePixels pixels, const std::string& name) {
  const int width = static_cast<int>(header.naxis1);
  const int height = static_cast<int>(header.naxis2);
  // With drop the vector stays empty, the scan gets nullptr, and Frame::pixels comes back empty.
  std::vector<double> values(pixels == FramePixels::keep ? static_cast<std::size_t>(width) * height : 0);
  const PixelStats stats = fits_pixels_scan(data, width, height, values.empty() ? nullptr : values.data());
  return frame_from_stats(header, stats, std::move(values), name);
}

// Rows read at a time: about this many bytes, so that each piece is
// scanned while the read has left it in the caches.
constexpr std::size_t scan_piece_bytes = std::size_t{256} << 10;

}  // namespace

Outcome<Frame> fits_frame_scan(const FrameFile& file, std::vector<unsigned char>& buffer,
                               FramePixels pixels) {
  const FitsHeader& header = file.header();
  const int width = static_cast<int>(header.naxis1);
  const int height = static_cast<int>(header.naxis2);
  const std::size_t row_bytes = file.row_bytes();
  buffer.resize(header.data_length());
  std::vector<double> values(pixels == FramePixels::keep ? static_cast<std::size_t>(width) * height : 0);
  // Rows per piece. The inner max keeps a zero row length from dividing by zero, and the outer max
  // gives at least one row when a row exceeds the piece size. For a 2592-byte row, 262144 / 2592 =
  // 101 rows.
  const int piece = static_cast<int>(std::max<std::size_t>(1, scan_piece_bytes / std::max<std::size_t>(1, row_bytes)));
  PixelScan scan;
  for (int y = 0; y < height; y += piece) {
    const int rows = std::min(piece, height - y);
    // Each piece lands at its own offset, so after the loop the buffer holds the whole data area
    // in file order, as finish needs for its fallback sum and its first-zero search.
    unsigned char* data = buffer.data() + static_cast<std::size_t>(y) * row_bytes;
    // A failed read returns its failures at once, and the pieces already scanned are dropped.
    if (auto read = file.read_rows(y, rows, data); !read) return read.failures();
    // The index of the piece's first pixel in the row-major pixel vector.
    const std::size_t first = static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    scan.add(data, static_cast<std::size_t>(rows) * static_cast<std::size_t>(width),
             values.empty() ? nullptr : values.data() + first);
  }
  return frame_from_stats(header, scan.finish(buffer.data()), std::move(values), file.path());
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
  // This runs after the header check because data_length uses naxis1 and naxis2, which are known
  // to be in range only after that check.
  if (auto why = fits_data_length_check(header, file.size()); !why.empty()) return Failure{name, why};
  // The data start at data_offset, the first whole block after the END card's block.
  return frame_from_data(header, file.data() + header.data_offset(), FramePixels::keep, name);
}

}  // namespace skyflat
