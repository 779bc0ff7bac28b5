// The rules of the light frame list and the file browser that need no
// window: the two name tests, the directory auto add lists and its entries,
// path composition, and the volumes offered on Linux.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/auto_add.h"
#include "ui/directory_listing.h"
#include "ui/light_frame_names.h"
#include "ui/volumes.h"

namespace fs = std::filesystem;

namespace skyflat {
namespace {

// A name passes when its fourth character from the end is "." and its third is f or F. So ".fit"
// passes, while "a.fits" and "a.Gfit" fail. Counted in bytes, "a.f\xC3\xA9" would pass; counted in
// characters, it fails.
TEST(LightFrameNameTest, FourthFromEndDotThirdFromEndF) {
  struct Case {
    const char* name;
    bool passes;
  };
  const Case cases[] = {
      {"a.fit", true},       {"A.FIT", true},        {"a.FTS", true},     {"a.Fxx", true},
      {"notes.f90", true},   {"x.fxy", true},        {"/data/a.fit", true}, {".fit", true},
      {"a.fits", false},     {"a.tif", false},       {"fit", false},      {"", false},
      {"/data/", false},     {"a_fit", false},       {"a.Gfit", false},
      // Characters, not bytes: "é" is one character of two bytes.
      {"\xC3\xA9.fit", true}, {"a.f\xC3\xA9", false}, {"\xC3\xA9\xC3\xA9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(light_frame_name_test(c.name), c.passes) << c.name;
}

// The name must end in fit or fts, either all lower case or all upper case, with no dot needed:
// "cfit" passes, while mixed case such as "d.Fit" or "a.fTs" fails.
TEST(LightFrameNameTest, AutoAddExtensionIsExactlyFitOrFtsInOneCase) {
  struct Case {
    const char* name;
    bool passes;
  };
  const Case cases[] = {
      {"a.fit", true},  {"b.FTS", true},   {"cfit", true},    {"fit", true},    {"c.FIT", true},
      {"d.Fit", false}, {"e.fits", false}, {"fi", false},     {"a.fTs", false}, {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(auto_add_extension_test(c.name), c.passes) << c.name;
}

// If the text passes the name test, the directory is everything up to its last "/". Otherwise the
// text itself is the directory. Text under four characters falls back to the file list's
// directory.
TEST(AutoAddDirectory, FromTheLightFrameFileName) {
  struct Case {
    const char* text;
    const char* directory;
  };
  const Case cases[] = {
      {"/data/a.fit", "/data/"},      // a file name: its directory, "/" kept
      {"/data/notes.f90", "/data/"},  // any fourth-from-end "." makes a file name
      {"/data/a.fits", "/data/a.fits"},  // taken as a directory
      {"/data/", "/data/"},
      {"/data", "/data"},
      {"a.fit", "a.fit"},             // no "/": the text itself
      {"fit", "/browsed"},            // too short: the file list's directory
      {"", "/browsed"},
      {"\xC3\xA9\xC3\xA9", "/browsed"},  // two characters, four bytes
  };
  for (const auto& c : cases) EXPECT_EQ(auto_add_directory(c.text, "/browsed"), c.directory) << c.text;
}

// Each test gets its own directory, named from the run's seed and the test name. It is removed
// before and after, so files left by an earlier run cannot change the listing.
class FrameDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("skyflat_names_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream writes one byte and closes at the end of the statement, leaving a plain,
  // non-empty file.
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
  std::string dir() const { return dir_.string(); }

  fs::path dir_;
};

TEST_F(FrameDirectory, AutoAddTakesMatchingPlainFilesSortedWithOneSeparator) {
  // Only a.fit, b.FTS, cfit and link.fit should be taken: d.Fit and e.fits fail the extension
  // test, notes.txt has none, and .hidden.fit is hidden.
  for (const char* name : {"b.FTS", "cfit", "a.fit", "d.Fit", "e.fits", ".hidden.fit", "notes.txt"})
    touch(name);
  fs::create_directories(dir_ / "sub.fit");  // a directory is no frame
  fs::create_symlink(dir_ / "a.fit", dir_ / "link.fit");  // a link to a plain file is one

  const std::vector<std::string> want = {dir() + "/a.fit", dir() + "/b.FTS", dir() + "/cfit",
                                         dir() + "/link.fit"};
  // Entries come sorted by name, and the second argument caps their number: a cap of 2 keeps the
  // first two in that order, and 0 keeps none.
  EXPECT_EQ(auto_add_entries(dir(), 250), want);
  EXPECT_EQ(auto_add_entries(dir() + "/", 250), want);  // the same, not "//"
  EXPECT_EQ(auto_add_entries(dir(), 2), std::vector<std::string>(want.begin(), want.begin() + 2));
  EXPECT_TRUE(auto_add_entries(dir(), 0).empty());
  // A directory that does not exist yields an empty list rather than an error.
  EXPECT_TRUE(auto_add_entries(dir() + "/a.fits", 250).empty());  // no such directory
}

// Unlike auto add, this pattern takes any case and also b.fits; e.fitx and zfit are left out, and
// so is the hidden .h.fit.
TEST_F(FrameDirectory, FileListPatternIgnoresCaseAndHiddenFiles) {
  for (const char* name : {"a.fit", "d.FIT", "b.fits", "c.Fts", "e.fitx", ".h.fit", "zfit"}) touch(name);
  std::vector<std::string> listed;
  for (const auto& n : plain_file_names(dir()))
    if (fits_pattern_match(n)) listed.push_back(n);
  EXPECT_EQ(listed, (std::vector<std::string>{"a.fit", "b.fits", "c.Fts", "d.FIT"}));
}

// A name joins a directory with exactly one "/", even at the root, and an empty name leaves the
// directory with a trailing "/".
TEST(BrowserPaths, OneSeparatorAtTheRootAndElsewhere) {
  EXPECT_EQ(path_with_name("/", "a.fit"), "/a.fit");
  EXPECT_EQ(path_with_name("/", ""), "/");
  EXPECT_EQ(path_with_name("/data", "a.fit"), "/data/a.fit");
  EXPECT_EQ(path_with_name("/data", ""), "/data/");
  // Normalising resolves ".." and drops a trailing "/" except on the root; the chain runs from "/"
  // down to the directory itself.
  EXPECT_EQ(directory_path_normal("/data/sub/../x/"), "/data/x");
  EXPECT_EQ(directory_path_normal("/"), "/");
  EXPECT_EQ(directory_chain("/home/user"),
            (std::vector<std::string>{"/", "/home", "/home/user"}));
  EXPECT_EQ(directory_chain("/"), (std::vector<std::string>{"/"}));
}

TEST(Volumes, RootAndBrowsableMountsWithoutPseudoFileSystems) {
  const std::string table =
      "proc /proc proc rw 0 0\n"
      "sysfs /sys sysfs rw 0 0\n"
      "/dev/sda1 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "tmpfs /dev/shm tmpfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "/dev/sdb1 /run/media/ann/USB\\040STICK vfat rw 0 0\n"
      "/dev/sda2 /home ext4 rw 0 0\n"
      "/dev/loop0 /snap/core/1 squashfs ro 0 0\n"
      "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
      "/dev/sdc1 /mnt/data ext4 rw 0 0\n"
      "tmpfs /tmp tmpfs rw 0 0\n";
  // The result is sorted and without duplicates: /mnt/data appears twice in the table but once in
  // the list. The \040 in the mount table is an octal escape for a space. Pseudo file systems and
  // the loop mount are dropped, but tmpfs on /tmp is kept.
  EXPECT_EQ(browsable_mount_points(table),
            (std::vector<std::string>{"/", "/home", "/mnt/data", "/run/media/ann/USB STICK", "/tmp"}));
  // An empty table still offers the root.
  EXPECT_EQ(browsable_mount_points(""), std::vector<std::string>{"/"});

  const std::vector<std::string> volumes = {"/", "/home", "/mnt/data"};
  // The volume is the longest mount point that holds the path as whole directory names, so
  // "/homework" belongs to "/", not "/home".
  EXPECT_EQ(volume_of("/home/ann/frames", volumes), "/home");
  EXPECT_EQ(volume_of("/homework", volumes), "/");
  EXPECT_EQ(volume_of("/mnt/data", volumes), "/mnt/data");
}

}  // namespace
}  // namespace skyflat
