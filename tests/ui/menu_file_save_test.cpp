// File > Save: path, confirmation, busy pointer, and what the user is told.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fits/flat_fixture.h"
#include "ui/menu_file_save.h"
#include "support/fits_builder.h"

namespace skyflat {
namespace {

namespace fs = std::filesystem;

// Records what the command asks of the windows; answers the confirmation
// with `ok`.
class RecordingServices : public WindowServices {
 public:
  // ok is the answer every confirmation gets, recorded so a test can choose OK or Cancel.
  explicit RecordingServices(bool ok) : ok_(ok) {}
  void message_box(const std::string& text) override { messages.push_back(text); }
  bool confirm_box(const std::string& text) override {
    confirms.push_back(text);
    return ok_;
  }
  // Each call is kept in order, so {true, false} means the pointer went busy and back exactly
  // once.
  void busy_pointer(bool on) override { busy.push_back(on); }
  void progress_text(const std::string&) override {}
  void yield() override {}

  std::vector<std::string> messages;
  std::vector<std::string> confirms;
  std::vector<bool> busy;

 private:
  bool ok_;
};

std::unique_ptr<ProgramState> state_with_small_flat() {
  // A 4 x 3 flat whose pixel (x, y) is 1 + x + y.
  return test::state_with_flat(4, 3, test::frame_cards(4, 3), [](int x, int y) { return 1.0 + x + y; });
}

TEST(MenuFileSave, OkWritesFlatFitIntoTheDirectory) {
  test::TempDir dir;
  auto state = state_with_small_flat();
  RecordingServices services(true);
  const std::string path = dir.path().string() + "/flat.fit";

  // With OK the save reports success, asks about exactly one path, and makes that path the state's
  // file name.
  EXPECT_TRUE(menu_file_save_Click(*state, dir.path().string(), services));
  EXPECT_EQ(services.confirms, std::vector<std::string>{path});
  EXPECT_EQ(state->file_name, path);
  EXPECT_EQ(services.busy, (std::vector<bool>{true, false}));
  EXPECT_TRUE(services.messages.empty());
  // The saved flat is two FITS records of 2880 bytes each.
  EXPECT_EQ(fs::file_size(path), 2u * 2880);
}

TEST(MenuFileSave, CancelWritesNothing) {
  test::TempDir dir;
  auto state = state_with_small_flat();
  state->file_name = "frame_003.fit";
  RecordingServices services(false);

  // With Cancel the save reports failure and leaves everything as it was: the file name, the
  // pointer and the empty directory.
  EXPECT_FALSE(menu_file_save_Click(*state, dir.path().string(), services));
  EXPECT_EQ(services.confirms.size(), 1u);
  EXPECT_EQ(state->file_name, "frame_003.fit");
  EXPECT_TRUE(services.busy.empty());
  EXPECT_TRUE(services.messages.empty());
  EXPECT_TRUE(test::folder_entries(dir.path()).empty());
}

TEST(MenuFileSave, AsksForFlatFitInTheDirectoryWithOneSeparator) {
  // Directory and file name are joined with exactly one separator; an empty directory gives the
  // bare name flat.fit.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"/data/night1", "/data/night1/flat.fit"},
      {"/data/night1/", "/data/night1/flat.fit"},
      {"/", "/flat.fit"},
      {"", "flat.fit"},
  };
  for (const auto& [directory, path] : table) {
    auto state = state_with_small_flat();
    RecordingServices services(false);  // Cancel: nothing is written anywhere
    menu_file_save_Click(*state, directory, services);
    EXPECT_EQ(services.confirms, std::vector<std::string>{path}) << directory;
  }
}

TEST(MenuFileSave, RefusesWithAMessageWhileThereIsNoFlatToSave) {
  struct Case {
    const char* what;
    bool made;
    bool running;
    std::string message;
  };
  const std::vector<Case> table = {
      {"no flat made", false, false, "Nothing to save: no flat has been made yet."},
      {"combination running", true, true, "A combination is running: save the flat when it has finished."},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    auto state = state_with_small_flat();
    state->flat_origin.made = c.made;
    state->run_in_progress = c.running;
    state->naxis1 = 4;  // a frame has been read
    state->naxis2 = 3;
    RecordingServices services(true);
    // Either refusal comes before any confirmation is asked and before anything is written.
    EXPECT_FALSE(menu_file_save_Click(*state, dir.path().string(), services));
    EXPECT_EQ(services.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(services.confirms.empty());
    EXPECT_TRUE(test::folder_entries(dir.path()).empty());
  }
}

TEST(MenuFileSave, TellsAFailedWriteWithThePathAndTheReason) {
  test::TempDir dir;
  auto state = state_with_small_flat();
  RecordingServices services(true);
  // The directory "gone" is never created, so creating flat.fit in it must fail.
  const std::string directory = dir.file("gone");

  EXPECT_FALSE(menu_file_save_Click(*state, directory, services));
  EXPECT_EQ(services.messages,
            std::vector<std::string>{directory + "/flat.fit: cannot create the file: No such file or directory"});
  // The busy pointer is turned off again even though the write failed.
  EXPECT_EQ(services.busy, (std::vector<bool>{true, false}));
}

// The folder's flat.fit as it stands: a link to a flat elsewhere is
// followed and stays a link; a read-only flat is refused and kept.
TEST(MenuFileSave, FollowsALinkAndRefusesAReadOnlyFlat) {
  test::TempDir dir;
  const std::vector<unsigned char> old_flat(2880, 0x42);
  fs::create_directory(dir.file("shelf"));
  test::write_file(dir.file("shelf/flat.fit"), old_flat);
  fs::create_directory(dir.file("linked"));
  fs::create_symlink("../shelf/flat.fit", dir.file("linked/flat.fit"));
  fs::create_directory(dir.file("locked"));
  test::write_file(dir.file("locked/flat.fit"), old_flat);
  fs::permissions(dir.file("locked/flat.fit"), fs::perms::owner_read | fs::perms::group_read);

  auto state = state_with_small_flat();
  RecordingServices services(true);
  // Saving through a link rewrites the file the link points to; the link stays a link.
  EXPECT_TRUE(menu_file_save_Click(*state, dir.file("linked"), services));
  EXPECT_TRUE(fs::is_symlink(dir.file("linked/flat.fit")));
  EXPECT_EQ(fs::file_size(dir.file("shelf/flat.fit")), 2u * 2880);
  // The shelf folder ends up holding flat.fit alone, with no other file left beside it.
  EXPECT_EQ(test::folder_entries(dir.file("shelf")), std::vector<std::string>{"flat.fit"});

  // The same services are reused, so the single message shows that the save through the link
  // produced none.
  EXPECT_FALSE(menu_file_save_Click(*state, dir.file("locked"), services));
  EXPECT_EQ(services.messages,
            std::vector<std::string>{dir.file("locked/flat.fit") +
                                     ": the file is read-only (it has no write permission); it is left as it is"});
  // A refused read-only flat keeps its old bytes, and no other file appears in its folder.
  EXPECT_EQ(test::file_content(dir.file("locked/flat.fit")), old_flat);
  EXPECT_EQ(test::folder_entries(dir.file("locked")), std::vector<std::string>{"flat.fit"});
}

}  // namespace
}  // namespace skyflat
