// The bad-input table through the window commands: Light Frame > Image on a
// bad frame, and Processing > Make > Median on a good frame and a bad one.
// Each tells one message that names the file and the reason, and opens no
// picture and makes no flat; a FIFO must not block the window.
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <functional>

#include "form1_fixture.h"
#include "support/fits_builder.h"

namespace skyflat::testing {
namespace {

using test::card;
using test::value_card;

// Builds a frame's bytes from the given header cards followed by data_bytes bytes of 0x44; a
// data_bytes of 0 gives a header with no data area at all.
std::vector<unsigned char> frame_with(std::vector<std::string> cards, std::size_t data_bytes) {
  test::FrameBytes f{std::move(cards), 0, std::vector<unsigned char>(data_bytes, 0x44)};
  return f.bytes();
}

// Starts from the 8 x 6 frame's cards and replaces every card whose first eight characters match
// the keyword padded with blanks to eight (NAXIS1 becomes "NAXIS1  "); if no card matches, the
// cards come back unchanged.
std::vector<std::string> cards_with(const std::string& keyword, const std::string& value) {
  auto cards = test::frame_cards(8, 6);
  for (auto& c : cards)
    if (c.compare(0, 8, (keyword + "        ").substr(0, 8)) == 0) c = value_card(keyword, value);
  return cards;
}

// One bad input: what labels the trace, make creates it at the given path, and reason must appear
// somewhere in the message it causes.
struct Row {
  const char* what;
  std::function<void(const std::string& path)> make;
  std::string reason;
};

void write(const std::string& path, const std::vector<unsigned char>& bytes) { test::write_file(path, bytes); }

const std::vector<Row>& rows() {
  // 8 x 6 x 4 = 192 bytes, the data size these rows treat as a full data area for the 8 x 6 frame;
  // one byte short is 191.
  const std::size_t data = 8 * 6 * 4;
  // Writes a good 8 x 6 frame, then overwrites data bytes 4 to 7 with word, most significant byte
  // first.
  auto nan_frame = [](std::uint32_t word) {
    return [word](const std::string& p) {
      auto f = test::frame(8, 6, [](int x, int y) { return 1000.0 + x + y; });
      f.data[4] = static_cast<unsigned char>(word >> 24);
      f.data[5] = static_cast<unsigned char>(word >> 16);
      f.data[6] = static_cast<unsigned char>(word >> 8);
      f.data[7] = static_cast<unsigned char>(word);
      write(p, f.bytes());
    };
  };
  // Built once, on the first call, and shared after that; the missing-file row creates nothing, so
  // its path never exists.
  static const std::vector<Row> table = {
      {"empty file", [](const std::string& p) { write(p, {}); }, "no END card"},
      {"79 bytes", [](const std::string& p) { auto c = card("END"); write(p, {c.begin(), c.end() - 1}); },
       "no END card"},
      {"END but no data", [](const std::string& p) { write(p, frame_with(test::frame_cards(8, 6), 0)); },
       "data area too short"},
      {"data one byte short",
       [=](const std::string& p) { write(p, frame_with(test::frame_cards(8, 6), data - 1)); },
       "data area too short"},
      {"NAXIS1 = 1e30", [=](const std::string& p) { write(p, frame_with(cards_with("NAXIS1", "1e30"), data)); },
       "NAXIS1 error : NAXIS1 = 1E+30"},
      {"NAXIS1 = -5", [=](const std::string& p) { write(p, frame_with(cards_with("NAXIS1", "-5"), data)); },
       "NAXIS1 error : NAXIS1 =-5"},
      {"BITPIX = -64", [=](const std::string& p) { write(p, frame_with(cards_with("BITPIX", "-64"), data)); },
       "BITPIX error : BITPIX =-64"},
      {"NaN pixel", nan_frame(0x7FC00000u), "not a number"},
      {"infinity pixel", nan_frame(0xFF800000u), "not a number"},
      {"a directory", [](const std::string& p) { fs::create_directory(p); }, "is a directory"},
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }, "not a regular file"},
      {"a symbolic link loop", [](const std::string& p) { fs::create_symlink(p, p); },
       "Too many levels of symbolic links"},
      {"a missing file", [](const std::string&) {}, "No such file or directory"},
  };
  return table;
}

class BadInputWindow : public Form1Test {};

// Each row goes through both commands, so one bad file must fail Light Frame > Image and a Make
// alike.
TEST_F(BadInputWindow, EveryBadFrameIsToldByNameAndReason) {
  test::TempDir dir;
  const std::string good = dir.file("good.fit");
  write(good, test::frame(8, 6, [](int x, int y) { return 1000.0 + x * y; }).bytes());

  int k = 0;
  for (const Row& row : rows()) {
    SCOPED_TRACE(row.what);
    // Each row gets its own name (bad0.fit, bad1.fit, ...), because a directory, FIFO or link left
    // by one row would stop the next row from creating its file at the same path.
    const std::string bad = dir.file("bad" + std::to_string(k++) + ".fit");
    row.make(bad);

    // Cleared so the size check counts only this command's messages.
    services_.messages.clear();
    set_text1(bad);
    menu("menu_light_flame_image")->trigger();
    ASSERT_EQ(services_.messages.size(), 1u);
    // rfind at position 0 is a prefix test: the message must begin with the path and a colon.
    EXPECT_EQ(services_.messages[0].rfind(bad + ": ", 0), 0u) << services_.messages[0];
    EXPECT_NE(services_.messages[0].find(row.reason), std::string::npos) << services_.messages[0];
    EXPECT_EQ(form_->image_window(), nullptr);

    services_.messages.clear();
    // The list is emptied so that each Make sees exactly the good frame and then the bad one, and
    // fails on the second file it reads.
    List1()->clear();
    for (const auto& entry : {good, bad}) {
      set_text1(entry);
      click("Command1");
    }
    ASSERT_EQ(entries(), (std::vector<std::string>{good, bad}));
    menu("menu_sky_flat_make_median")->trigger();
    ASSERT_EQ(services_.messages.size(), 1u);
    // Unlike the image command, the path only has to appear somewhere in the Make message.
    EXPECT_NE(services_.messages[0].find(bad + ": "), std::string::npos) << services_.messages[0];
    EXPECT_NE(services_.messages[0].find(row.reason), std::string::npos) << services_.messages[0];
    // This holds only because no Make in this test has ever succeeded.
    EXPECT_FALSE(state_->flat_origin.made);
    // The busy pointer must be taken down again even when the command fails.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
}

}  // namespace
}  // namespace skyflat::testing
