// Reading light frames: the header scan, the checks and their messages (from
// memory and from files alike), the data offset, the pixel decoding, the
// frame a read gives, and a reader that reads only what the header
// announces.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <random>
#include <memory>

#include "fits/fits_file_read.h"
#include "fits/fits_pixels.h"
#include "support/fits_builder.h"

namespace skyflat {
namespace {

#if defined(__SANITIZE_ADDRESS__)
// True when GCC's __SANITIZE_ADDRESS__ marks an AddressSanitizer build;
// ReadsOnlyWhatTheHeaderAnnounces then leaves the address-space limit unset.
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

using test::card;
using test::FrameBytes;
using test::value_card;

// Pixel value of the test frames: different at every place.
double ramp(int x, int y) { return 100 + x + 1000 * y; }

// Because ramp gives every place its own value, (1, 1) is 1101 and (5, 3) is 3105, a pixel found
// in the wrong place fails the checks. The header cases index this frame's cards as 1 BITPIX, 3
// NAXIS1, 4 NAXIS2, with END last.
FrameBytes ramp_frame(int w, int h) { return test::frame(w, h, ramp); }

// A w x h frame whose END card stands at card `end_index` (at least 4):
// BITPIX, NAXIS1, NAXIS2, comment cards, END.
FrameBytes frame_with_end_at(int end_index, int w, int h) {
  // The ramp data is kept and only the header is rebuilt, so the pixel checks still apply.
  FrameBytes f = ramp_frame(w, h);
  // There is no card before BITPIX here, and parse and read still accept the frame.
  f.cards = {value_card("BITPIX", "-32"), value_card("NAXIS1", std::to_string(w)),
             value_card("NAXIS2", std::to_string(h))};
  while (static_cast<int>(f.cards.size()) < end_index - 1) f.cards.push_back(card("COMMENT filler"));
  // Filler stops at end_index - 1 cards, so END is card end_index, counted from 1. For end_index 5
  // that is three size cards, one COMMENT, then END.
  f.cards.push_back(card("END"));
  return f;
}

// An empty primary header (BITPIX 16, NAXIS 0) and then an extension of
// kind `xtension` holding a 4 x 3 image of 32-bit reals; `extra` is one more
// card of the extension when not empty.
FrameBytes image_in_extension(const std::string& xtension, const std::string& extra) {
  // The primary header's 0 and {} leave the other two FrameBytes members at zero and empty; the
  // extension becomes its data below.
  FrameBytes f{{card("SIMPLE  =                    T"), value_card("BITPIX", "16"),
                value_card("NAXIS", "0"), card("EXTEND  =                    T"), card("END")},
               0,
               {}};
  FrameBytes ext = ramp_frame(4, 3);
  // XTENSION takes the place of the ramp frame's first card, so the extension keeps BITPIX -32 and
  // the 4 x 3 sizes.
  ext.cards.front() = value_card("XTENSION", xtension);
  // Inserting before end() - 1 keeps END as the last card.
  if (!extra.empty()) ext.cards.insert(ext.cards.end() - 1, card(extra));
  // The whole extension, header and pixels, follows the primary's END record as if it were its
  // data, which is where the reader meets it.
  f.data = ext.bytes();
  return f;
}

struct ReadCase {
  const char* name;
  FrameBytes frame;
  // Compared with the failure reason from both fits_frame_parse and fits_file_read.
  std::string message;  // empty: the frame is read
};

std::vector<ReadCase> header_cases() {
  std::vector<ReadCase> cases;
  // f is taken by value, so each case edits a fresh copy of its frame and no edit leaks into the
  // next case.
  auto with = [](FrameBytes f, auto edit) {
    edit(f);
    return f;
  };
  cases.push_back({"plain", ramp_frame(4, 3), ""});
  // BITPIX is read as a number, so -3.2E1 and -32.0 both count as -32.
  cases.push_back({"BITPIX written -3.2E1", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("BITPIX", "-3.2E1"); }), ""});
  cases.push_back({"BITPIX written -32.0", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("BITPIX", "-32.0"); }), ""});
  // Keywords are matched case for case: a lower-case card is no BITPIX, and the message then has
  // no "BITPIX = ..." part.
  cases.push_back({"lower-case bitpix only", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("bitpix", "-32"); }), "BITPIX error"});
  cases.push_back({"no BITPIX", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.erase(f.cards.begin() + 1); }), "BITPIX error"});
  cases.push_back({"BITPIX 16", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("BITPIX", "16"); }), "BITPIX error : BITPIX = 16"});
  // The value sits in a sign place after "=": a space for 16, the minus itself for -64.
  cases.push_back({"BITPIX -64", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("BITPIX", "-64"); }), "BITPIX error : BITPIX =-64"});
  cases.push_back({"later BITPIX wins", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.insert(f.cards.end() - 1, value_card("BITPIX", "16")); }), "BITPIX error : BITPIX = 16"});
  // Only the last BITPIX counts, so a good later card rescues a bad first one.
  cases.push_back({"later BITPIX wins, good", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("BITPIX", "16"); f.cards.insert(f.cards.end() - 1, value_card("BITPIX", "-32")); }), ""});
  // A value that is not a number is reported as 0.
  cases.push_back({"BITPIX garbage", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[1] = value_card("BITPIX", "XX"); }), "BITPIX error : BITPIX = 0"});
  // 648 x 489 is the largest size accepted; one more in either direction is refused, as 649 and
  // 490 show.
  cases.push_back({"NAXIS1 648", ramp_frame(648, 2), ""});
  cases.push_back({"NAXIS1 649", ramp_frame(649, 2), "NAXIS1 error : NAXIS1 = 649"});
  cases.push_back({"NAXIS2 489", ramp_frame(2, 489), ""});
  cases.push_back({"NAXIS2 490", ramp_frame(2, 490), "NAXIS2 error : NAXIS2 = 490"});
  // A missing size is reported as -1, the same text as an explicit -1 in the next case.
  cases.push_back({"no NAXIS1", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.erase(f.cards.begin() + 3); }), "NAXIS1 error : NAXIS1 =-1"});
  cases.push_back({"no NAXIS2", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.erase(f.cards.begin() + 4); }), "NAXIS2 error : NAXIS2 =-1"});
  cases.push_back({"NAXIS2 -1", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[4] = value_card("NAXIS2", "-1"); }), "NAXIS2 error : NAXIS2 =-1"});
  cases.push_back({"NAXIS1 0", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[3] = value_card("NAXIS1", "0"); }), "NAXIS1 error : NAXIS1 = 0"});
  cases.push_back({"NAXIS1 -5", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[3] = value_card("NAXIS1", "-5"); }), "NAXIS1 error : NAXIS1 =-5"});
  // 1E30 is echoed back as 1E+30, and 2.5 below as 2.5, so sizes are checked as numbers before any
  // rounding to whole pixels.
  cases.push_back({"NAXIS1 1e30", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[3] = value_card("NAXIS1", "1E30"); }), "NAXIS1 error : NAXIS1 = 1E+30"});
  cases.push_back({"NAXIS1 2.5", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards[3] = value_card("NAXIS1", "2.5"); }), "NAXIS1 error : NAXIS1 = 2.5"});
  // Cards 36 and 37 lie on either side of the end of the first 2880-byte record of 36 cards of 80
  // bytes.
  cases.push_back({"END at card 5", frame_with_end_at(5, 4, 3), ""});
  cases.push_back({"END at card 36", frame_with_end_at(36, 4, 3), ""});
  cases.push_back({"END at card 37", frame_with_end_at(37, 4, 3), ""});
  // Only the keyword END ends the header; keywords that begin with END are
  // ordinary cards, before and after the sizes.
  cases.push_back({"ENDTIME before NAXIS2", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.insert(f.cards.begin() + 4, card("ENDTIME = '2024-01-01T03:00:00'")); }), ""});
  // Each insert at begin() + 1 goes before BITPIX, so ENDX ends up ahead of END-OBS.
  cases.push_back({"END-OBS and ENDX before the sizes", with(ramp_frame(4, 3), [](FrameBytes& f) {
                     f.cards.insert(f.cards.begin() + 1, card("END-OBS = 'late'"));
                     f.cards.insert(f.cards.begin() + 1, card("ENDX"));
                   }), ""});
  // END with blanks and then a comment in the rest of the card still ends the header.
  cases.push_back({"END followed by blanks, then a comment", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.back() = card("END      / last card"); }), ""});
  // The file is 2880 header bytes plus 48 data bytes, 2928 bytes, which hold 36 whole cards of 80
  // bytes; the partial card is not counted.
  cases.push_back({"ENDING NOW is no END card", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.back() = card("ENDING NOW"); }), "header has no END card (36 whole cards in the file)"});
  // 1000 cards up to and including END is the most accepted.
  cases.push_back({"1000 cards", frame_with_end_at(1000, 4, 3), ""});
  cases.push_back({"1001 cards", frame_with_end_at(1001, 4, 3), "header has 1001 cards up to its END card; at most 1000 are read"});
  // With the data cleared too, the file is one header record of 2880 bytes, exactly 36 cards.
  cases.push_back({"no END", with(ramp_frame(4, 3), [](FrameBytes& f) { f.cards.pop_back(); f.data.clear(); }), "header has no END card (36 whole cards in the file)"});
  // 4 x 3 pixels of 4 bytes make 48 bytes, starting after the single header record at 2880.
  cases.push_back({"data one byte short", with(ramp_frame(4, 3), [](FrameBytes& f) { f.data.pop_back(); }), "data area too short: 4 x 3 pixels need 48 bytes from offset 2880, the file holds 47"});
  cases.push_back({"END but no data", with(ramp_frame(4, 3), [](FrameBytes& f) { f.data.clear(); }), "data area too short: 4 x 3 pixels need 48 bytes from offset 2880, the file holds 0"});
  // The first card begins with the gzip magic bytes 1F 8B, which the reader takes as a compressed
  // file.
  cases.push_back({"gzip file", with(ramp_frame(4, 3), [](FrameBytes& f) {
                     f.cards.front() = card("\x1f\x8b\x08\x08 compressed bytes");
                   }), "the file is compressed (gzip); skyflat reads compressed frames with --any-frame"});
  // The primary header's BITPIX 16 fails first; the reason then adds why, from NAXIS = 0 and the
  // extension that follows.
  cases.push_back({"image in an extension", image_in_extension("'IMAGE   '", ""),
                   "BITPIX error : BITPIX = 16 (the primary header has NAXIS = 0 and the image is in an "
                   "extension (XTENSION = 'IMAGE'); skyflat reads images in extensions with --any-frame)"});
  // A BINTABLE extension with ZIMAGE = T is reported as a tile-compressed image, not as a plain
  // extension.
  cases.push_back({"tile-compressed image", image_in_extension("'BINTABLE'", "ZIMAGE  =                    T"),
                   "BITPIX error : BITPIX = 16 (the primary header has NAXIS = 0 and the image is "
                   "tile-compressed in an extension; skyflat reads compressed frames with --any-frame)"});
  // A quiet NaN goes into pixel 0 and minus infinity into pixel 2, bytes 8 to 11; both count,
  // giving 2.
  cases.push_back({"NaN and infinity", with(ramp_frame(4, 3), [](FrameBytes& f) {
                     const unsigned char nan[4] = {0x7F, 0xC0, 0, 0}, inf[4] = {0xFF, 0x80, 0, 0};
                     std::copy(nan, nan + 4, f.data.begin());
                     std::copy(inf, inf + 4, f.data.begin() + 8);
                   }), "2 pixels are not a number (NaN or infinity)"});
  return cases;
}

// Every case is written to the same file name in turn, so each read sees only the frame of its own
// case.
TEST(FitsFrameParse, HeaderCasesGiveTheirMessagesFromMemoryAndFromFiles) {
  test::TempDir dir;
  for (const auto& c : header_cases()) {
    const auto bytes = c.frame.bytes();
    auto parsed = fits_frame_parse(bytes);
    // ok() stands for the empty message, so one comparison covers both success and failure.
    EXPECT_EQ(parsed.ok() ? "" : parsed.failure().reason, c.message) << c.name;
    test::write_file(dir.file("f.fit"), bytes);
    auto read = fits_file_read(dir.file("f.fit"));
    EXPECT_EQ(read.ok() ? "" : read.failure().reason, c.message) << c.name << ", from the file";
  }
}

TEST(FitsFrameParse, EndCardFixesTheDataOffset) {
  // The data starts at the first 2880-byte record after the one holding END: card 36 ends record 1
  // (2880), card 37 and card 72 lie in record 2 (5760), card 73 in record 3 (8640).
  for (auto [end_index, offset] : {std::pair{5, 2880}, {36, 2880}, {37, 5760}, {72, 5760}, {73, 8640}}) {
    FrameBytes f = frame_with_end_at(end_index, 4, 3);
    auto frame = fits_frame_parse(f.bytes());
    ASSERT_TRUE(frame.ok()) << end_index << ": " << frame.text();
    EXPECT_EQ(frame->header.card_count(), end_index);
    EXPECT_EQ(frame->header.data_offset(), static_cast<std::size_t>(offset)) << end_index;
    // In a 4-wide frame, index 5 is x 1, y 1 (1 + 4 * 1), whose ramp value is 1101.
    EXPECT_EQ(frame->pixels[5], ramp(1, 1)) << end_index;
  }
}

// The big-endian word as an IEEE 754 single, widened: the hardware's own
// reading of the bits, to hold the decoder against.
double ieee_value(std::uint32_t word) { return static_cast<double>(std::bit_cast<float>(word)); }

// Comparing bit patterns tells 0 from -0 and checks every bit of the widened value, where == would
// not.
std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

TEST(FitsPixelDecode, WordsDecodeAsIeeeSingles) {
  struct Case {
    std::uint32_t word;
    double value;
  } cases[] = {
      {0x3F800000, 1.0},
      {0xC0000000, -2.0},
      {0x47C35000, 100000.0},
      {0x00000000, 0.0},                       // four zero bytes: 0
      {0x80000000, -0.0},                      // the sign bit alone: -0
      {0x00000001, std::ldexp(1.0, -149)},     // the smallest subnormal
      {0x807FFFFF, -std::ldexp(8388607.0, -149)},  // the largest subnormal, negative
      {0x00800000, std::ldexp(1.0, -126)},     // the smallest normal
      {0x7F7FFFFF, 3.4028234663852886e38},
  };
  for (const auto& c : cases) {
    std::vector<unsigned char> b;
    test::put_word(b, c.word);
    // The same word must decode the same from its big-endian bytes and from the word itself.
    EXPECT_EQ(bits(fits_pixel_decode(b.data())), bits(c.value)) << std::hex << c.word;
    EXPECT_EQ(bits(fits_word_value(c.word)), bits(c.value)) << std::hex << c.word;
  }
  // Every exponent below 255, with random signs and fractions, one word at
  // a time and eight at a time.
  std::mt19937 rng(7);
  // Exponent 255 is left out: its words are infinities and NaNs.
  for (std::uint32_t e = 0; e < 255; ++e) {
    std::vector<unsigned char> b;
    std::vector<std::uint32_t> words;
    for (int k = 0; k < 200; ++k) {
      // The mask keeps the sign and the 23 fraction bits of a random word; e << 23 puts the
      // exponent in bits 23 to 30.
      const std::uint32_t word = (rng() & 0x807FFFFFu) | (e << 23);
      ASSERT_EQ(bits(fits_word_value(word)), bits(ieee_value(word))) << std::hex << word;
      test::put_word(b, word);
      words.push_back(word);
    }
    // 200 words per exponent make 25 full groups of eight for fits_words_decode8.
    for (std::size_t k = 0; k + 8 <= words.size(); k += 8) {
      PixelValues8 values;
      fits_words_decode8(b.data() + 4 * k, values);
      for (int l = 0; l < 8; ++l) ASSERT_EQ(bits(values[l]), bits(ieee_value(words[k + l]))) << std::hex << words[k + l];
    }
  }
}

class FitsFileRead : public ::testing::Test {
 protected:
  test::TempDir dir;

  std::string write(const std::string& name, const FrameBytes& f) {
    const std::string path = dir.file(name);
    test::write_file(path, f.bytes());
    return path;
  }
};

TEST_F(FitsFileRead, GivesTheFrameSizeMeanRangeAndHeader) {
  // 2 x 2 ramp 1 + x + 2y gives rows 1 2 and 3 4.
  FrameBytes f = test::frame(2, 2, [](int x, int y) { return 1 + x + 2 * y; });  // 1 2 / 3 4
  // Both cards go before END, so BZERO becomes card 5, BSCALE card 6 and END card 7, which the
  // checks below rely on.
  f.cards.insert(f.cards.end() - 1, value_card("BZERO", "1000"));
  f.cards.insert(f.cards.end() - 1, value_card("BSCALE", "2"));
  auto frame = fits_file_read(write("a.fit", f));
  ASSERT_TRUE(frame.ok()) << frame.text();
  EXPECT_EQ(frame->width(), 2);
  EXPECT_EQ(frame->height(), 2);
  EXPECT_EQ(frame->header.bitpix, -32);
  // The pixels stay 1..4 with BZERO 1000 and BSCALE 2 in the header, so neither value is applied
  // to them.
  EXPECT_EQ(frame->header.bzero, 1000);  // kept, not applied
  EXPECT_EQ(frame->header.bscale, 2);
  // (1 + 2 + 3 + 4) / 4 = 2.5.
  EXPECT_EQ(frame->mean, 2.5);
  EXPECT_EQ(frame->pixel_min, 1);
  EXPECT_EQ(frame->pixel_max, 4);
  EXPECT_EQ(frame->header.card_count(), 8);
  EXPECT_EQ(frame->header.cards[7].substr(0, 3), "END");
  EXPECT_EQ(frame->header.cards[5], value_card("BZERO", "1000"));
  EXPECT_EQ(frame->pixels, (std::vector<double>{1, 2, 3, 4}));
  // Writing a.fit again overwrites it; with FramePixels::drop the frame has no pixels.
  EXPECT_TRUE(fits_file_read(write("a.fit", f), FramePixels::drop)->pixels.empty());
}

TEST_F(FitsFileRead, RangeStartsFromAMillionAndZero) {
  // pixel_max starts at 0, so a frame of -5, -6, -7 leaves it at 0 while pixel_min falls to -7.
  auto negative = fits_file_read(write("neg.fit", test::frame(3, 2, [](int x, int) { return -5.0 - x; })));
  EXPECT_EQ(negative->pixel_max, 0);
  EXPECT_EQ(negative->pixel_min, -7);
  auto big = fits_file_read(write("big.fit", test::frame(3, 2, [](int x, int) { return 2e6 + x; })));
  // pixel_min starts at 1000000, so values above 2e6 never lower it.
  EXPECT_EQ(big->pixel_min, 1000000);
  EXPECT_EQ(big->pixel_max, 2e6 + 2);

  FrameBytes zeros = test::frame(2, 1, [](int, int) { return 5.0; });
  // Zeroing the first 4 bytes makes pixel 0 a positive zero, which lowers pixel_min to 0.
  std::fill(zeros.data.begin(), zeros.data.begin() + 4, 0);
  EXPECT_EQ(fits_file_read(write("zero.fit", zeros))->pixel_min, 0);
}

TEST_F(FitsFileRead, FilesThatCannotBeReadAreNamedWithTheReason) {
  const std::string fifo = dir.file("pipe.fit");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string reason;
  } cases[] = {
      {"", "no file name given"},
      {dir.file("missing.fit"), "cannot open: No such file or directory"},
      {dir.path().string(), "is a directory, not a file"},
      {fifo, "is not a regular file"},  // and does not block
      {write("empty.fit", FrameBytes{}), "header has no END card (0 whole cards in the file)"},
  };
  for (const auto& c : cases) {
    const auto frame = fits_file_read(c.path);
    ASSERT_FALSE(frame.ok()) << c.path;
    // The failure names the path exactly as given, including the empty one.
    EXPECT_EQ(frame.failure().file, c.path);
    EXPECT_EQ(frame.failure().reason, c.reason);
  }
}

// The reader reads the header records up to END and then the data the
// header announces, never the whole file: a 30 GB file (sparse, so it takes
// no disk) whose header says 6 x 4 is read like any small frame, within a
// memory limit far below its size; a header without END in a long file is
// given up after the cards the reader can hold.
TEST_F(FitsFileRead, ReadsOnlyWhatTheHeaderAnnounces) {
  const std::string huge = write("huge.fit", ramp_frame(6, 4));
  // 30 << 30 bytes is 30 GiB; truncate only lengthens the file, without writing the hole.
  ASSERT_EQ(::truncate(huge.c_str(), off_t{30} << 30), 0);
  FrameBytes no_end = ramp_frame(4, 3);
  // With END replaced, no card in the long zero-filled file is END.
  no_end.cards.back() = card("COMMENT no end");
  const std::string endless = write("endless.fit", no_end);
  ASSERT_EQ(::truncate(endless.c_str(), off_t{30} << 30), 0);

  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &before), 0);
  // AddressSanitizer maps terabytes of shadow memory: no limit under it.
  if (!sanitized_build) {
    rlimit limited = before;
    // 8 << 30 is 8 GiB, kept at or below the current limit, so a read that mapped or buffered the
    // whole file would fail.
    limited.rlim_cur = std::min<rlim_t>(before.rlim_cur, rlim_t{8} << 30);  // far below 30 GB
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
  }
  // Both reads run under the limit, and the limit is restored before any ASSERT, since a failing
  // ASSERT returns at once and would leave it set.
  auto frame = fits_file_read(huge);
  auto refused = fits_file_read(endless);
  ::setrlimit(RLIMIT_AS, &before);

  ASSERT_TRUE(frame.ok()) << frame.text();
  // 6 x 4 = 24 pixels; the last one, index 23, is x 5, y 3.
  EXPECT_EQ(frame->pixels.size(), 24u);
  EXPECT_EQ(frame->pixels[23], ramp(5, 3));
  ASSERT_FALSE(refused.ok());
  // Headers are read a whole record of 36 cards at a time: 27 records hold 972 cards, fewer than
  // 1000, so the 28th is read as well, giving 1008 cards.
  EXPECT_EQ(refused.failure().reason, "header has no END card in its first 1008 cards; at most 1000 are read");
}

}  // namespace
}  // namespace skyflat
