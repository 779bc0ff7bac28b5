// gen_frames: writes synthetic sky light frames (FITS, BITPIX -32) for tests
// and benchmarks. Each frame has its own sky level, the same vignetting and
// gradient, Gaussian noise and a few stars at places of its own.
//
//   gen_frames --count 25 --width 648 --height 489 --seed 1 --out DIR
//
// Files are named frame_000.fit, frame_001.fit, ... in DIR.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes synthetic FITS test images of a sky background with stars. main reads flag/value pairs
// into Options, creates the output folder, seeds a single mt19937_64 and calls write_frame once
// per index. Each frame therefore draws from the same random stream, so a given seed and size
// reproduce the whole set in order. write_frame fills a double image, writes an 80-column card
// header padded to 2880 bytes, then writes big-endian floats padded to a multiple of 2880.
struct Options {
  int count = 10;
  int width = 648;
  int height = 489;
  unsigned seed = 1;
  std::string out = ".";
};

// Header cards are fixed at 80 columns, so text is padded with spaces or cut to fit.
std::string card(const std::string& text) {
  std::string c = text;
  c.resize(80, ' ');
  return c;
}

std::string value_card(const char* key, const std::string& value, const char* comment) {
  char buf[96];
  // The key is left-justified in 8 columns and the value right-justified in 20. For example, "-32"
  // ends at column 30 after "BITPIX  = ".
  std::snprintf(buf, sizeof buf, "%-8s= %20s / %s", key, value.c_str(), comment);
  return card(buf);
}

void put_be32(std::vector<unsigned char>& out, float v) {
  std::uint32_t w;
  // memcpy copies the float's bit pattern, and the loop emits the most significant byte first, so
  // the output is big-endian on any host.
  std::memcpy(&w, &v, 4);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(w >> shift));
}

bool write_frame(const std::string& path, const Options& o, int index, std::mt19937_64& rng) {
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  // Sky level lies in [800, 3200).
  const double sky = 800.0 + 2400.0 * uniform(rng);  // level varies from frame to frame
  const double cx = o.width / 2.0, cy = o.height / 2.0;
  const double r2max = cx * cx + cy * cy;

  std::vector<double> image(static_cast<std::size_t>(o.width) * o.height);
  for (int y = 0; y < o.height; ++y)
    for (int x = 0; x < o.width; ++x) {
      // r2 is 0 at the centre and 1 at the corners, so vignetting falls from 1.0 to 0.65.
      const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / r2max;
      const double vignetting = 1.0 - 0.35 * r2;
      const double gradient = 1.0 + 0.08 * (x / double(o.width)) - 0.05 * (y / double(o.height));
      const double level = sky * vignetting * gradient;
      // Noise has standard deviation sqrt(level), so a level of 900 gives a sigma of 30.
      image[static_cast<std::size_t>(y) * o.width + x] = level + std::sqrt(level) * normal(rng);
    }
  // Gives 15 to 34 stars.
  const int stars = 15 + static_cast<int>(uniform(rng) * 20);
  for (int s = 0; s < stars; ++s) {
    const double sx = uniform(rng) * o.width, sy = uniform(rng) * o.height;
    const double flux = 2000.0 + 30000.0 * uniform(rng), sigma = 1.2 + uniform(rng);
    // The box covers about 4 sigma. Since sigma lies in [1.2, 2.2), r ranges from 5 to 9.
    const int r = static_cast<int>(4 * sigma) + 1;
    // The box is clamped to the image, so a star near an edge adds only its in-image part.
    for (int y = std::max(0, int(sy) - r); y <= std::min(o.height - 1, int(sy) + r); ++y)
      for (int x = std::max(0, int(sx) - r); x <= std::min(o.width - 1, int(sx) + r); ++x) {
        const double d2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
        image[static_cast<std::size_t>(y) * o.width + x] += flux * std::exp(-d2 / (2 * sigma * sigma));
      }
  }

  std::vector<unsigned char> bytes;
  std::string header = card("SIMPLE  =                    T / conforms to FITS standard") +
                       value_card("BITPIX", "-32", "32-bit IEEE reals") +
                       value_card("NAXIS", "2", "two axes") +
                       value_card("NAXIS1", std::to_string(o.width), "columns") +
                       value_card("NAXIS2", std::to_string(o.height), "rows") +
                       value_card("FRAMENO", std::to_string(index), "synthetic frame number") +
                       card("END");
  while (header.size() % 2880 != 0) header += ' ';
  bytes.assign(header.begin(), header.end());
  for (double v : image) put_be32(bytes, static_cast<float>(v));
  // Pads the data with zero bytes. At 648x489, the 1267488 data bytes exceed 440 blocks by 288, so
  // 2592 zeros are added.
  bytes.resize((bytes.size() + 2879) / 2880 * 2880, 0);

  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream state reports both open and write failures.
  return static_cast<bool>(out);
}

int usage() {
  std::fputs("usage: gen_frames [--count N] [--width W] [--height H] [--seed S] [--out DIR]\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Every flag takes a value, so a trailing flag with none is a usage error.
    if (i + 1 >= argc) return usage();
    const std::string v = argv[++i];
    if (a == "--count") o.count = std::stoi(v);
    else if (a == "--width") o.width = std::stoi(v);
    else if (a == "--height") o.height = std::stoi(v);
    else if (a == "--seed") o.seed = static_cast<unsigned>(std::stoul(v));
    else if (a == "--out") o.out = v;
    else return usage();
  }
  // A count of 0 is allowed: the folder is created but no frames are written.
  if (o.count < 0 || o.width < 1 || o.height < 1) return usage();
  std::filesystem::create_directories(o.out);
  std::mt19937_64 rng(o.seed);
  for (int k = 0; k < o.count; ++k) {
    char name[32];
    // Names widen past three digits from frame 1000 onward.
    std::snprintf(name, sizeof name, "frame_%03d.fit", k);
    const std::string path = (std::filesystem::path(o.out) / name).string();
    // Stops at the first failed write and keeps the files already written.
    if (!write_frame(path, o, k, rng)) {
      std::fprintf(stderr, "gen_frames: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
