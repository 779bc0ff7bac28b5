#include "cli/png_write.h"

#include <png.h>

#include <cerrno>
#include <memory>
#include <cstdio>
#include <cstring>

namespace skyflat {

namespace {
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

std::optional<Failure> png_grey_write(const std::string& path, const std::vector<std::uint8_t>& pixels,
                                      int width, int height) {
  if (width <= 0 || height <= 0 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
    return Failure{path, "no picture to write"};

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) return Failure{path, std::strerror(errno)};

  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_GRAY;
  const bool written = png_image_write_to_stdio(&image, file.get(), 0, pixels.data(), width, nullptr) != 0;
  const std::string why = written ? std::string() : std::string(image.message);
  png_image_free(&image);
  if (!written) return Failure{path, why};
  if (std::fclose(file.release()) != 0) return Failure{path, std::strerror(errno)};
  return std::nullopt;
}

}  // namespace skyflat
