#include "cli/png_write.h"

#include <png.h>

#include <cstring>

#include "fits/atomic_file.h"

namespace skyflat {

namespace {

// Encodes the picture as PNG in memory; returns an empty string or why not.
std::string png_encode(const std::vector<std::uint8_t>& pixels, int width, int height,
                       std::vector<unsigned char>& out) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  // The first call measures, the second writes.
  bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), width, nullptr) != 0;
  if (ok) {
    out.resize(size);
    ok = png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), width, nullptr) != 0;
    out.resize(size);
  }
  const std::string why = ok ? std::string() : std::string(image.message);
  png_image_free(&image);
  return why;
}

}  // namespace

std::optional<Failure> png_grey_write(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                      int width, int height) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return Failure{path, "no picture to write"};

  std::vector<unsigned char> png;
  if (auto why = png_encode(pixels, width, height, png); !why.empty()) return Failure{path, why};
  // Written beside the destination and renamed over it when complete, so a
  // failed write leaves no half picture behind.
  AtomicFile file;
  if (auto why = file.open(path); !why.empty()) return Failure{path, why};
  if (auto why = file.write(png.data(), png.size()); !why.empty()) return Failure{path, why};
  if (auto why = file.commit(); !why.empty()) return Failure{path, why};
  return std::nullopt;
}

}  // namespace skyflat
