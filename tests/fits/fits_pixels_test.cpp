// Decoding a frame's pixels: the frame sum (formed many pixels at a time
// when that is exact, one after the other otherwise) must equal the sum in
// file order bit for bit; pixel_min and pixel_max as the scan from 1000000
// and 0 leaves them; the count of pixels that are not numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fits/fits_pixels.h"

namespace skyflat {
namespace {

std::vector<unsigned char> big_endian(const std::vector<std::uint32_t>& words) {
  std::vector<unsigned char> bytes;
  for (std::uint32_t w : words)
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(w >> shift));
  return bytes;
}

std::uint32_t word_of(float f) { return std::bit_cast<std::uint32_t>(f); }

struct SumCase {
  const char* name;
  std::vector<std::uint32_t> words;
};

std::vector<SumCase> sum_cases() {
  std::mt19937 rng(3);
  const int count = 301 * 200;
  auto make = [&](auto value) {
    std::vector<std::uint32_t> w(count);
    for (auto& x : w) x = value();
    return w;
  };
  std::uniform_real_distribution<float> sky(500, 40000), wide(-1e6f, 1e6f), unit(0, 1);
  return {
      // A sky frame: exponents close together, so the fast sum is exact.
      {"sky", make([&] { return word_of(sky(rng)); })},
      // Values from 1e-6 to 1e6: partial sums round, so file order matters.
      {"wide range", make([&] { return word_of(wide(rng) * unit(rng) * unit(rng) * unit(rng)); })},
      // Zeros among sky values: they bound no unit, so the fast sum holds.
      {"zero bytes", make([&] { return rng() % 5 == 0 ? 0u : word_of(sky(rng)); })},
      // -0 before +0: the scan keeps the first zero it meets, -0.
      {"negative zero first", make([&] { return rng() % 3 == 0 ? 0x80000000u : rng() % 2 ? 0u : word_of(sky(rng)); })},
      {"all zero", make([] { return 0u; })},
      // Subnormals beside ones: units of 2^-149 and 2^-23 together.
      {"subnormals", make([&] { return rng() % 2 ? (rng() & 0x807FFFFFu) : word_of(unit(rng)); })},
      {"subnormals only", make([&] { return rng() & 0x007FFFFFu; })},
      {"negative", make([&] { return word_of(-sky(rng)); })},
      {"above a million", make([&] { return word_of(2e6f + sky(rng)); })},
      // 2^53 first: in file order every 1 that follows is rounded away.
      {"2^53 then ones", make([first = true]() mutable {
         const float v = first ? 9007199254740992.0f : 1.0f;
         first = false;
         return word_of(v);
       })},
  };
}

TEST(FitsPixelsScan, SumMinAndMaxEqualThePixelByPixelScan) {
  const int w = 301, h = 200;  // rows of 37 blocks of 8 pixels and one more
  for (const auto& c : sum_cases()) {
    const auto bytes = big_endian(c.words);
    std::vector<double> pixels(static_cast<std::size_t>(w) * h + 1, -7.0);
    const PixelStats stats = fits_pixels_scan(bytes.data(), w, h, pixels.data());
    const PixelStats stats_only = fits_pixels_scan(bytes.data(), w, h, nullptr);
    // The same pixels added in uneven pieces, as a frame read piece by piece.
    const std::size_t count = static_cast<std::size_t>(w) * h;
    std::vector<double> piece_pixels(count);
    PixelScan pieces;
    std::size_t done = 0;
    for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{908}, count - 916}) {
      pieces.add(bytes.data() + 4 * done, size, piece_pixels.data() + done);
      done += size;
    }
    const PixelStats stats_pieces = pieces.finish(bytes.data());
    EXPECT_EQ(std::memcmp(piece_pixels.data(), pixels.data(), count * sizeof(double)), 0) << c.name;

    double sum = 0, min = 1000000, max = 0;
    for (int i = 0; i < w * h; ++i) {
      // The hardware's reading of the word as an IEEE single.
      const double v = static_cast<double>(std::bit_cast<float>(c.words[static_cast<std::size_t>(i)]));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(pixels[static_cast<std::size_t>(i)]), std::bit_cast<std::uint64_t>(v))
          << c.name;
      sum += v;
      if (max < v) max = v;
      if (min > v) min = v;
    }
    for (const PixelStats& s : {stats, stats_only, stats_pieces}) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(s.sum), std::bit_cast<std::uint64_t>(sum)) << c.name;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(s.min), std::bit_cast<std::uint64_t>(min)) << c.name;
      EXPECT_EQ(s.max, max) << c.name;
    }
    EXPECT_EQ(pixels.back(), -7.0) << "beyond the image: " << c.name;
  }
}

TEST(FitsPixelsScan, NonNumbersAreCounted) {
  // Rows of 13: eight pixels in vector registers, five one by one.
  const std::vector<std::uint32_t> row = {0x7F800000u, 0xFF800001u, 0x7F7FFFFFu, 0x00000000u, 0x7FC00000u,
                                          0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u, 0xFFFFFFFFu,
                                          0x7F800000u, 0x7F7FFFFFu, 0x3F800000u};
  std::vector<std::uint32_t> words = row;
  words.insert(words.end(), row.begin(), row.end());
  const auto bytes = big_endian(words);
  EXPECT_EQ(fits_pixels_scan(bytes.data(), 13, 2, nullptr).non_numbers, 10u);
}

}  // namespace
}  // namespace skyflat
