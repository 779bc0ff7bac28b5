// The flat file: its layout, its header, and what a failed write leaves.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "combine/make_sky_flat.h"
#include "fits/fits_file_read.h"
#include "fits/fits_file_write.h"
#include "fits/fits_pixels.h"
#include "fits/fits_real.h"
#include "fits/flat_fixture.h"
#include "fits/flat_header.h"
#include "support/fits_builder.h"

namespace skyflat {
namespace {

namespace fs = std::filesystem;
using test::card;
using test::value_card;

// A header whose END card is card `end_index`: the usual cards, then
// comment cards.
std::vector<std::string> cards_ending_at(int end_index, int width, int height) {
  auto cards = test::frame_cards(width, height);
  cards.pop_back();  // END
  while (static_cast<int>(cards.size()) < end_index - 1)
    cards.push_back(card("COMMENT card " + std::to_string(cards.size() + 1)));
  cards.push_back(card("END"));
  EXPECT_EQ(static_cast<int>(cards.size()), end_index);
  return cards;
}

// Values exact in 32 bits and different at every pixel.
double pixel_value(int x, int y) { return 1.5 + x + 1000.0 * y; }

std::uint32_t float_bits(double exact) { return std::bit_cast<std::uint32_t>(static_cast<float>(exact)); }

bool all_bytes(std::vector<unsigned char>::const_iterator first,
               std::vector<unsigned char>::const_iterator last, unsigned char value) {
  return std::all_of(first, last, [value](unsigned char b) { return b == value; });
}

TEST(FitsFileWrite, LaysOutHeaderBlanksRowsAndPadding) {
  struct Case {
    int end_index;
    int width;
    int height;
    std::size_t data_offset;
    std::size_t padding;
  };
  const std::vector<Case> table = {
      {10, 7, 3, 2880, 2880 - 84},
      {36, 5, 4, 2880, 2880 - 80},
      {37, 5, 4, 5760, 2880 - 80},
      {6, 640, 480, 2880, 960},          // 1,228,800 data bytes
      {6, 648, 489, 2880, 2880 - 288},   // the largest flat: 1,267,488 data bytes
      {6, 360, 2, 2880, 0},              // the data fill one block exactly
  };
  test::TempDir dir;
  for (const auto& c : table) {
    SCOPED_TRACE("END at " + std::to_string(c.end_index) + ", " + std::to_string(c.width) + " x " +
                 std::to_string(c.height));
    const auto cards = cards_ending_at(c.end_index, c.width, c.height);
    auto state = test::state_with_flat(c.width, c.height, cards, pixel_value);
    // The last frame read was another one: its size and header must not matter.
    state->naxis1 = 300;
    state->naxis2 = 200;
    state->header_card_count = 1;
    state->header_card[1] = card("END");
    state->file_name = dir.file("flat.fit");
    ASSERT_TRUE(test::write_flat(*state).ok());

    const auto bytes = test::file_content(state->file_name);
    const std::size_t data_bytes = 4u * c.width * c.height;
    ASSERT_EQ(bytes.size(), c.data_offset + data_bytes + c.padding);
    for (int i = 0; i < c.end_index; ++i)
      EXPECT_EQ(std::string(bytes.begin() + 80 * i, bytes.begin() + 80 * (i + 1)), cards[i])
          << "card " << i + 1;
    EXPECT_TRUE(all_bytes(bytes.begin() + 80 * c.end_index, bytes.begin() + c.data_offset, ' '));
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        wrong += test::word_at(bytes, c.data_offset + 4u * (c.width * y + x)) != float_bits(pixel_value(x, y));
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(all_bytes(bytes.end() - static_cast<long>(c.padding), bytes.end(), 0));
  }
}

TEST(FitsFileWrite, ReplacesALongerFileCompletely) {
  test::TempDir dir;
  auto big = test::state_with_flat(640, 480, test::frame_cards(640, 480), pixel_value);
  big->file_name = dir.file("flat.fit");
  ASSERT_TRUE(test::write_flat(*big).ok());
  auto small = test::state_with_flat(2, 2, test::frame_cards(2, 2), pixel_value);
  small->file_name = big->file_name;
  ASSERT_TRUE(test::write_flat(*small).ok());
  EXPECT_EQ(fs::file_size(small->file_name), 2u * 2880);
  EXPECT_EQ(test::folder_entries(dir.path()), std::vector<std::string>{"flat.fit"});
}

TEST(FlatHeaderCards, RewritesTheSizeCardsAndBlanksTheScalingCards) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string blank(80, ' ');
  const std::vector<Case> table = {
      // fixed format: columns 31-80 kept
      {card("BITPIX  =                  -32 / IEEE single"), card("BITPIX  =                  -32 / IEEE single")},
      {card("NAXIS   =                    3 / number of axes"), card("NAXIS   =                    2 / number of axes")},
      {card("NAXIS1  =                  100 / columns"), card("NAXIS1  =                   64 / columns")},
      {card("NAXIS2  =                  100/rows"), card("NAXIS2  =                   48/rows")},
      // free format: the comment follows the new value
      {card("BITPIX  = -32 / IEEE single precision floating point"),
       card("BITPIX  =                  -32 / IEEE single precision floating point")},
      {card("NAXIS1  = 64"), card("NAXIS1  =                   64")},
      // a value that runs on past column 30 leaves nothing of it behind
      {card("NAXIS2  =                   4890"), card("NAXIS2  =                   48")},
      // dropped: further axes, scaling, undefined-value marker, checksums
      {card("NAXIS3  =                    1"), blank},
      {card("NAXIS10 =                    1"), blank},
      {card("BZERO   =               1000.0 / offset"), blank},
      {card("BSCALE  =                  2.0"), blank},
      {card("BLANK   =               -32768"), blank},
      {card("CHECKSUM= 'hcHjjc9ghcEghc9g'"), blank},
      {card("DATASUM = '2503531142'"), blank},
      // kept as they are
      {card("SIMPLE  =                    T"), card("SIMPLE  =                    T")},
      {card("bzero   =                 1000"), card("bzero   =                 1000")},
      {card("BZEROX  =                 1000"), card("BZEROX  =                 1000")},
      {card("NAXISX  =                    1"), card("NAXISX  =                    1")},
      {card("COMMENT NAXIS3 BZERO in a comment"), card("COMMENT NAXIS3 BZERO in a comment")},
      {card("EXPTIME =                 30.0 / seconds"), card("EXPTIME =                 30.0 / seconds")},
      {card("END"), card("END")},
  };
  std::vector<std::string> in;
  for (const auto& c : table) in.push_back(c.in);
  const auto out = flat_header_cards(in, 64, 48);
  ASSERT_EQ(out.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(out[i], table[i].out) << table[i].in;
}

TEST(FitsFileWrite, WritesTheRewrittenHeaderWithEndInItsPlace) {
  test::TempDir dir;
  const std::vector<std::string> cards = {
      card("SIMPLE  =                    T"), value_card("BITPIX", "-32"), value_card("NAXIS", "3"),
      value_card("NAXIS1", "4"),           value_card("NAXIS2", "3"),   value_card("NAXIS3", "1"),
      value_card("BZERO", "1000"),         card("END")};
  auto state = test::state_with_flat(4, 3, cards, pixel_value);
  state->file_name = dir.file("flat.fit");
  ASSERT_TRUE(test::write_flat(*state).ok());
  const auto bytes = test::file_content(state->file_name);
  const auto expected = flat_header_cards(cards, 4, 3);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::string(bytes.begin() + 80 * i, bytes.begin() + 80 * (i + 1)), expected[i]);
  EXPECT_EQ(std::string(bytes.begin() + 80 * 2, bytes.begin() + 80 * 3), value_card("NAXIS", "2"));
  EXPECT_EQ(std::string(bytes.begin() + 80 * 6, bytes.begin() + 80 * 7), std::string(80, ' '));
  EXPECT_EQ(std::string(bytes.begin() + 80 * 7, bytes.begin() + 80 * 8), card("END"));
}

TEST(FitsFileWrite, WritesNothingForAFlatOfNoSize) {
  test::TempDir dir;
  auto state = std::make_unique<ProgramState>();  // no flat made: its size is 0 x 0
  state->file_name = dir.file("flat.fit");
  const Status written = test::write_flat(*state);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.text(), state->file_name + ": the flat's size 0 x 0 is not one the program makes");
  EXPECT_TRUE(test::folder_entries(dir.path()).empty());
}

// Lets writes beyond `limit` bytes fail with EFBIG, as a full disk would
// fail them, for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    lower.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  void (*old_handler_)(int) = nullptr;
};

TEST(FitsFileWrite, AFailedWriteKeepsTheOldFlatAndLeavesNoTemporaryFile) {
  test::TempDir dir;
  const std::string path = dir.file("flat.fit");
  const std::vector<unsigned char> old_flat(5760, 0x42);
  test::write_file(path, old_flat);
  fs::create_directory(dir.file("subdir"));
  test::write_file(dir.file("subdir/keep"), {1});

  struct Case {
    const char* what;
    std::string path;
    std::string reason;
    bool limit_size;
  };
  const std::vector<Case> table = {
      {"disk full half way", path, "cannot write: File too large", true},
      {"destination is a folder", dir.file("subdir"), "cannot replace the file: Is a directory", false},
      {"missing folder", dir.file("missing/flat.fit"), "cannot create the file: No such file or directory", false},
      {"parent is a file", path + "/flat.fit", "cannot create the file: Not a directory", false},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    auto state = test::state_with_flat(100, 100, test::frame_cards(100, 100), pixel_value);
    state->file_name = c.path;
    const Status written = [&] {
      std::optional<FileSizeLimit> limit;
      if (c.limit_size) limit.emplace(10000);
      return test::write_flat(*state);
    }();
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.text(), c.path + ": " + c.reason);
    EXPECT_EQ(test::file_content(path), old_flat);
    auto entries = test::folder_entries(dir.path());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"flat.fit", "subdir"}));
    EXPECT_EQ(test::folder_entries(dir.file("subdir")), std::vector<std::string>{"keep"});
  }
}

// A flat made from frames, written, and read back by the program's own reader.
TEST(FitsFileWrite, TheReaderReadsBackTheTruncatedFlat) {
  test::TempDir dir;
  const int w = 37, h = 23;
  std::vector<std::string> frames;
  for (int k = 0; k < 3; ++k) {
    frames.push_back(dir.file("frame" + std::to_string(k) + ".fit"));
    test::write_file(frames.back(), test::frame(w, h, [k](int x, int y) {
                                      return 100.0 * (k + 1) + x * 0.37 + y / 3.0;
                                    }).bytes());
  }
  auto flat = make_sky_flat(frames, Method::median, [](const Progress&) {});
  ASSERT_TRUE(flat.ok()) << flat.text();
  const std::string path = dir.file("flat.fit");
  ASSERT_TRUE(fits_file_write(path, flat->last_frame.header.cards, flat->view()).ok());

  auto back = fits_file_read(path);
  ASSERT_TRUE(back.ok()) << back.text();
  EXPECT_EQ(back->width(), w);
  EXPECT_EQ(back->height(), h);
  EXPECT_EQ(back->header.card_count(), static_cast<int>(flat->last_frame.header.cards.size()));
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double value = flat->view().at(x, y);
      const double read = back->view().at(x, y);
      // The value read back is the flat cut to 24 significant digits.
      wrong += !(read <= value && value - read < std::ldexp(value, -23));
      wrong += fits_real_encode(read) != fits_real_encode(value);
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace skyflat
