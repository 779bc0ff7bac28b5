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
  // frame_cards ends with END, so it is taken off here and put back last once the comment cards
  // have filled the gap.
  auto cards = test::frame_cards(width, height);
  cards.pop_back();  // END
  // Pads with COMMENT cards up to card end_index - 1. For end_index 10 that is the 5 usual cards
  // plus 4 comments, then END as card 10; for end_index 6 nothing is added. An end_index below 6
  // adds nothing and fails the check below.
  while (static_cast<int>(cards.size()) < end_index - 1)
    cards.push_back(card("COMMENT card " + std::to_string(cards.size() + 1)));
  cards.push_back(card("END"));
  EXPECT_EQ(static_cast<int>(cards.size()), end_index);
  return cards;
}

// Values exact in 32 bits and different at every pixel.
double pixel_value(int x, int y) { return 1.5 + x + 1000.0 * y; }

// The bit pattern of `exact` as a 32-bit real. It is compared with word_at's big-endian word, so
// it holds only when the writer stores each pixel most significant byte first.
std::uint32_t float_bits(double exact) { return std::bit_cast<std::uint32_t>(static_cast<float>(exact)); }

// std::all_of is true on an empty range, so a case with no padding passes the padding check.
bool all_bytes(std::vector<unsigned char>::const_iterator first,
               std::vector<unsigned char>::const_iterator last, unsigned char value) {
  return std::all_of(first, last, [value](unsigned char b) { return b == value; });
}

TEST(FitsFileWrite, LaysOutHeaderBlanksRowsAndPadding) {
  // data_offset is the header rounded up to whole 2880-byte blocks (36 cards each). padding brings
  // the data up to a whole block too.
  struct Case {
    int end_index;
    int width;
    int height;
    std::size_t data_offset;
    std::size_t padding;
  };
  // END at card 36 ends exactly at byte 2880, and END at 37 spills into a second block, hence
  // 5760. 640 x 480 is 1,228,800 bytes, which is 426 blocks plus 1920 bytes, so 960 bytes of
  // padding. 648 x 489 leaves 288 bytes over 440 blocks.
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
    // Four bytes per pixel, one 32-bit real each.
    const std::size_t data_bytes = 4u * c.width * c.height;
    ASSERT_EQ(bytes.size(), c.data_offset + data_bytes + c.padding);
    // The usual cards already carry the right NAXIS1 and NAXIS2, so the header rewrite leaves
    // every card as it was and they come out verbatim.
    for (int i = 0; i < c.end_index; ++i)
      EXPECT_EQ(std::string(bytes.begin() + 80 * i, bytes.begin() + 80 * (i + 1)), cards[i])
          << "card " << i + 1;
    // Between END and the data, the header block is filled with blanks.
    EXPECT_TRUE(all_bytes(bytes.begin() + 80 * c.end_index, bytes.begin() + c.data_offset, ' '));
    // Counts the mismatched pixels so that a bad file gives one failure rather than up to 300,000.
    int wrong = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        wrong += test::word_at(bytes, c.data_offset + 4u * (c.width * y + x)) != float_bits(pixel_value(x, y));
    EXPECT_EQ(wrong, 0);
    // The data padding is zero bytes, unlike the blank padding of the header.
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
  // One header block plus 16 data bytes padded to one block. Any bytes left over from the 640 x
  // 480 file would make the size larger.
  EXPECT_EQ(fs::file_size(small->file_name), 2u * 2880);
  // Only the flat itself is in the folder, so no temporary file is left beside it after a
  // successful replace.
  EXPECT_EQ(test::folder_entries(dir.path()), std::vector<std::string>{"flat.fit"});
}

// Each card in a header that is otherwise the usual one: a size card takes
// the place of its namesake, any other card stands after NAXIS2.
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
      {card("SIMPLE  =                    T / conforms"), card("SIMPLE  =                    T / conforms")},
      {card("BZEROX  =                 1000"), card("BZEROX  =                 1000")},
      {card("NAXISX  =                    1"), card("NAXISX  =                    1")},
      {card("COMMENT NAXIS3 BZERO in a comment"), card("COMMENT NAXIS3 BZERO in a comment")},
      {card("EXPTIME =                 30.0 / seconds"), card("EXPTIME =                 30.0 / seconds")},
      {card("ENDTIME = '2024-01-01T03:00:00'"), card("ENDTIME = '2024-01-01T03:00:00'")},
  };
  const std::vector<std::string> usual = test::frame_cards(64, 48);  // END last
  for (const auto& c : table) {
    std::vector<std::string> in = usual;
    // Finds the position of c.in's keyword (first 8 characters) among the five usual cards before
    // END. A match is replaced in place; any other card is inserted at index 5, just before END.
    std::size_t at = 5;
    for (std::size_t i = 0; i < 5; ++i)
      if (in[i].substr(0, 8) == c.in.substr(0, 8)) at = i;
    if (at < 5)
      in[at] = c.in;
    else
      in.insert(in.begin() + 5, c.in);
    // The new size is 64 x 48, which gives the NAXIS1 and NAXIS2 values expected in the table.
    const auto out = flat_header_cards(in, 64, 48);
    ASSERT_EQ(out.size(), in.size()) << c.in;
    EXPECT_EQ(out[at], c.out) << c.in;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i != at) {
        // The first five cards other than `at` must be the usual ones unchanged. Cards from index
        // 5 on (END, or the inserted card and then END) must equal the input.
        EXPECT_EQ(out[i], i < 5 ? usual[i] : in[i]) << c.in << " card " << i;
      }
    }
  }
}

// Headers a FITS reader would refuse: each comes out as a valid header that
// keeps every card it can, in order.
TEST(FlatHeaderCards, MendsWhatAReaderWouldRefuse) {
  const std::string simple = card("SIMPLE  =                    T"), bitpix = value_card("BITPIX", "-32"),
                    naxis = value_card("NAXIS", "2"), naxis1 = value_card("NAXIS1", "4"),
                    naxis2 = value_card("NAXIS2", "3"), end = card("END"), object = card("OBJECT  = 'M 42'");
  struct Case {
    const char* what;
    std::vector<std::string> in;
    std::vector<std::string> out;
  };
  const std::vector<Case> table = {
      {"no SIMPLE", {bitpix, naxis, naxis1, naxis2, object, end}, {simple, bitpix, naxis, naxis1, naxis2, object, end}},
      {"sizes out of order, after other cards",
       {object, naxis2, simple, naxis1, bitpix, naxis, end}, {simple, bitpix, naxis, naxis1, naxis2, object, end}},
      {"no NAXIS, NAXIS1 or NAXIS2", {simple, bitpix, object, end}, {simple, bitpix, naxis, naxis1, naxis2, object, end}},
      {"later duplicates left out",
       {simple, bitpix, naxis, naxis1, naxis2, value_card("NAXIS1", "7"), card("SIMPLE  =                    F"), object, end},
       {simple, bitpix, naxis, naxis1, naxis2, object, end}},
      {"SIMPLE = F, free format", {card("SIMPLE  = F / not really"), bitpix, naxis, naxis1, naxis2, end},
       {simple, bitpix, naxis, naxis1, naxis2, end}},  // a comment before column 31 is lost, as for any size card
      {"text after a size that is no comment", {simple, bitpix, naxis, card("NAXIS1  =                    4   columns"), naxis2, end},
       {simple, bitpix, naxis, naxis1, naxis2, end}},
      {"NUL, tab and 8-bit bytes",
       {simple, bitpix, naxis, naxis1, naxis2, card(std::string("OBJECT  = 'M 42'    / caf\xe9\t") + '\0' + "x"), end},
       {simple, bitpix, naxis, naxis1, naxis2, card("OBJECT  = 'M 42'    / caf   x"), end}},
      {"END with text after it", {simple, bitpix, naxis, naxis1, naxis2, card("END     what follows")},
       {simple, bitpix, naxis, naxis1, naxis2, end}},
      {"cards a reader refuses become comments",
       {simple, bitpix, naxis, naxis1, naxis2, card("bzero   =                 1000"), card("FOO     = 'unclosed"),
        card("FO O    =                    1"), card("EXPO    =                  1e5"), card("BUNIT   =                   12"),
        card("DATE-OBS= 'yesterday'"), card("CRPIX1  = 'one'"), card("PCOUNT  =                    0"),
        card("CONTINUE  'stray'"), card("HIERARCH ESO DET = 'unclosed"), card("HIERARCH ESO CHIP = 2"), end},
       {simple, bitpix, naxis, naxis1, naxis2, card("COMMENT bzero   =                 1000"), card("COMMENT FOO     = 'unclosed"),
        card("COMMENT FO O    =                    1"), card("COMMENT EXPO    =                  1e5"),
        card("COMMENT BUNIT   =                   12"), card("COMMENT DATE-OBS= 'yesterday'"),
        card("COMMENT CRPIX1  = 'one'"), card("COMMENT PCOUNT  =                    0"),
        card("COMMENT CONTINUE  'stray'"), card("COMMENT HIERARCH ESO DET = 'unclosed"), card("HIERARCH ESO CHIP = 2"),
        end}},
      {"a long text and its CONTINUE card are kept",
       {simple, bitpix, naxis, naxis1, naxis2, card("LONGTEXT= 'first part&'"), card("CONTINUE  'second part'"), end},
       {simple, bitpix, naxis, naxis1, naxis2, card("LONGTEXT= 'first part&'"), card("CONTINUE  'second part'"), end}},
  };
  // Size 4 x 3 matches the naxis1 and naxis2 cards used in the expected headers.
  for (const auto& c : table) EXPECT_EQ(flat_header_cards(c.in, 4, 3), c.out) << c.what;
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
  // The file's header must be exactly what flat_header_cards gives for these cards.
  const auto expected = flat_header_cards(cards, 4, 3);
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(std::string(bytes.begin() + 80 * i, bytes.begin() + 80 * (i + 1)), expected[i]);
  // NAXIS 3 is rewritten to 2 in place.
  EXPECT_EQ(std::string(bytes.begin() + 80 * 2, bytes.begin() + 80 * 3), value_card("NAXIS", "2"));
  // BZERO is blanked rather than removed, so END stays as card 8 and the other cards keep their
  // positions.
  EXPECT_EQ(std::string(bytes.begin() + 80 * 6, bytes.begin() + 80 * 7), std::string(80, ' '));
  EXPECT_EQ(std::string(bytes.begin() + 80 * 7, bytes.begin() + 80 * 8), card("END"));
}

TEST(FitsFileWrite, WritesNothingForAFlatOfNoSize) {
  test::TempDir dir;
  // A default ProgramState has flat_origin not made and a size of 0 x 0.
  auto state = std::make_unique<ProgramState>();  // no flat made: its size is 0 x 0
  state->file_name = dir.file("flat.fit");
  const Status written = test::write_flat(*state);
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.text(), state->file_name + ": the flat's size 0 x 0 is not one the program makes");
  // Nothing is created at all, not even a temporary file.
  EXPECT_TRUE(test::folder_entries(dir.path()).empty());
}

// Lets writes beyond `limit` bytes fail with EFBIG, as a full disk would
// fail them, for the lifetime of the object.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    // SIGXFSZ is ignored first. A write past the limit then returns EFBIG instead of the signal
    // ending the test process.
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit lower = old_;
    // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the soft
    // limit back.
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
  // Two blocks of 0x42 bytes; every case checks that these bytes survive the failed write.
  const std::vector<unsigned char> old_flat(5760, 0x42);
  test::write_file(path, old_flat);
  // A non-empty folder as the destination: the failed replace must leave both the folder and its
  // file.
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
    // 100 x 100 pixels are 40,000 data bytes, well past the 10,000-byte limit, so the disk-full
    // case fails part way through the data.
    auto state = test::state_with_flat(100, 100, test::frame_cards(100, 100), pixel_value);
    state->file_name = c.path;
    const Status written = [&] {
      // The limit lives only inside the lambda. It is lifted before the checks read files, before
      // the next case, and before TempDir removes the folder.
      std::optional<FileSizeLimit> limit;
      if (c.limit_size) limit.emplace(10000);
      return test::write_flat(*state);
    }();
    ASSERT_FALSE(written.ok());
    // The message is the destination path, then what failed, then the system's error text.
    EXPECT_EQ(written.text(), c.path + ": " + c.reason);
    // The old flat is untouched whatever the destination was, including the cases aimed at other
    // paths.
    EXPECT_EQ(test::file_content(path), old_flat);
    auto entries = test::folder_entries(dir.path());
    // directory_iterator gives no fixed order, so the names are sorted before comparing.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"flat.fit", "subdir"}));
    EXPECT_EQ(test::folder_entries(dir.file("subdir")), std::vector<std::string>{"keep"});
  }
}

// A flat made from frames, written, and read back by the program's own reader.
TEST(FitsFileWrite, TheReaderReadsBackTheTruncatedFlat) {
  test::TempDir dir;
  // Odd sizes, so the data end part way through a block.
  const int w = 37, h = 23;
  std::vector<std::string> frames;
  for (int k = 0; k < 3; ++k) {
    frames.push_back(dir.file("frame" + std::to_string(k) + ".fit"));
    // Each pixel grows with k, so the three frames differ at every pixel.
    test::write_file(frames.back(), test::frame(w, h, [k](int x, int y) {
                                      return 100.0 * (k + 1) + x * 0.37 + y / 3.0;
                                    }).bytes());
  }
  // Progress reports are ignored.
  auto flat = make_sky_flat(frames, Method::median, [](const Progress&) {});
  ASSERT_TRUE(flat.ok()) << flat.text();
  const std::string path = dir.file("flat.fit");
  ASSERT_TRUE(fits_file_write(path, flat->last_frame.header.cards, flat->view()).ok());

  auto back = fits_file_read(path);
  ASSERT_TRUE(back.ok()) << back.text();
  EXPECT_EQ(back->width(), w);
  EXPECT_EQ(back->height(), h);
  // The reader counts the same cards that were handed to the writer.
  EXPECT_EQ(back->header.card_count(), static_cast<int>(flat->last_frame.header.cards.size()));
  int wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double value = flat->view().at(x, y);
      const double read = back->view().at(x, y);
      // The value read back is the flat cut to 24 significant digits.
      wrong += !(read <= value && value - read < std::ldexp(value, -23));
      // Encoding the value read back gives the same bits as encoding the flat's value, so encoding
      // an already encoded value changes nothing.
      wrong += fits_real_encode(read) != fits_real_encode(value);
    }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace skyflat
