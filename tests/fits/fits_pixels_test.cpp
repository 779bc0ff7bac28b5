// Decoding a frame's pixels: the frame sum (formed many pixels at a time
// when that is exact, one after the other otherwise) must equal the sum in
// file order bit for bit; pixel_min and pixel_max as the scan from 1000000
// and 0 leaves them; the count of pixels that are not numbers.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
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
  const int count = 300 * 200;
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

TEST(FitsPixelsStore, SumMinAndMaxEqualThePixelByPixelScan) {
  const int w = 300, h = 200, stride = 320;
  for (const auto& c : sum_cases()) {
    const auto bytes = big_endian(c.words);
    std::vector<double> plane(static_cast<std::size_t>(stride) * h, -7.0), copy(plane.size(), -7.0);
    const PixelStats stats = fits_pixels_store(bytes.data(), w, h, stride, plane.data(), copy.data());

    double sum = 0, min = 1000000, max = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The hardware's reading of the word as an IEEE single.
        const double v = static_cast<double>(std::bit_cast<float>(c.words[y * w + x]));
        ASSERT_EQ(std::bit_cast<std::uint64_t>(plane[static_cast<std::size_t>(y) * stride + x]), std::bit_cast<std::uint64_t>(v)) << c.name;
        ASSERT_EQ(copy[static_cast<std::size_t>(y) * stride + x], v) << c.name;
        sum += v;
        if (max < v) max = v;
        if (min > v) min = v;
      }
    EXPECT_EQ(std::bit_cast<std::uint64_t>(stats.sum), std::bit_cast<std::uint64_t>(sum)) << c.name;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(stats.min), std::bit_cast<std::uint64_t>(min)) << c.name;
    EXPECT_EQ(stats.max, max) << c.name;
    EXPECT_EQ(plane[w], -7.0) << "beyond the row: " << c.name;
  }
}

TEST(FitsPixelsStore, NonNumbersAreCounted) {
  const std::vector<std::uint32_t> words = {0x7F800000u, 0xFF800001u, 0x7F7FFFFFu, 0x00000000u, 0x7FC00000u, 0x3F800000u};
  const auto bytes = big_endian(words);
  EXPECT_EQ(fits_non_number_count(bytes.data(), words.size()), 3u);
}

}  // namespace
}  // namespace skyflat
