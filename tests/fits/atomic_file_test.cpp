// Writing an output file: both ways of making the new file (unnamed, or
// under a short hidden name), long names, kept permissions, and SIGINT or
// SIGTERM in the middle of a write.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "fits/atomic_file.h"
#include "fits/flat_fixture.h"
#include "support/fits_builder.h"

namespace skyflat {
namespace {

using Temporary = AtomicFile::Temporary;

const std::vector<unsigned char> old_bytes(3000, 0x42);
const std::vector<unsigned char> new_bytes(5000, 0x17);

std::vector<std::string> sorted_entries(const std::filesystem::path& folder) {
  auto entries = test::folder_entries(folder);
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string write_whole(const std::string& path, Temporary temporary) {
  AtomicFile file(temporary);
  if (auto why = file.open(path); !why.empty()) return why;
  if (auto why = file.write(new_bytes.data(), new_bytes.size()); !why.empty()) return why;
  return file.commit();
}

TEST(AtomicFile, LongNamesAndKeptPermissionsBothWays) {
  for (Temporary temporary : {Temporary::unnamed_where_possible, Temporary::named}) {
    SCOPED_TRACE(temporary == Temporary::named ? "named" : "unnamed");
    test::TempDir dir;
    const std::string name(255, 'n');  // the longest name the system takes
    const std::string path = dir.file(name);
    ASSERT_EQ(write_whole(path, temporary), "");
    EXPECT_EQ(test::file_content(path), new_bytes);

    test::write_file(path, old_bytes);
    ::chmod(path.c_str(), 0640);
    ASSERT_EQ(write_whole(path, temporary), "");
    EXPECT_EQ(test::file_content(path), new_bytes);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{name});
  }
}

TEST(AtomicFile, AnUncommittedFileLeavesNothing) {
  for (Temporary temporary : {Temporary::unnamed_where_possible, Temporary::named}) {
    test::TempDir dir;
    const std::string path = dir.file("flat.fit");
    test::write_file(path, old_bytes);
    {
      AtomicFile file(temporary);
      ASSERT_EQ(file.open(path), "");
      ASSERT_EQ(file.write(new_bytes.data(), new_bytes.size()), "");
    }
    EXPECT_EQ(test::file_content(path), old_bytes);
    EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"flat.fit"});
  }
}

// A child process opens the file, writes half of it and waits; the test
// then sends the signal. The child must end by that signal, the old file be
// intact and no temporary file left.
TEST(AtomicFile, SigintOrSigtermDuringTheWriteLeavesNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM})
    for (Temporary temporary : {Temporary::unnamed_where_possible, Temporary::named}) {
      SCOPED_TRACE(std::string(sig == SIGINT ? "SIGINT, " : "SIGTERM, ") +
                   (temporary == Temporary::named ? "named" : "unnamed"));
      test::TempDir dir;
      const std::string path = dir.file("flat.fit");
      test::write_file(path, old_bytes);
      int ready[2];
      ASSERT_EQ(::pipe(ready), 0);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::close(ready[0]);
        AtomicFile file(temporary);
        if (!file.open(path).empty() || !file.write(new_bytes.data(), 2000).empty()) ::_exit(3);
        const char go = 1;
        if (::write(ready[1], &go, 1) != 1) ::_exit(4);
        for (;;) ::pause();
      }
      ::close(ready[1]);
      char go = 0;
      ASSERT_EQ(::read(ready[0], &go, 1), 1) << "the child could not start its write";
      ::close(ready[0]);
      if (temporary == Temporary::named) {  // the hidden file is there while the write runs
        EXPECT_EQ(sorted_entries(dir.path()).size(), 2u);
      }
      ASSERT_EQ(::kill(child, sig), 0);
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
      EXPECT_EQ(test::file_content(path), old_bytes);
      EXPECT_EQ(sorted_entries(dir.path()), std::vector<std::string>{"flat.fit"});
    }
}

}  // namespace
}  // namespace skyflat
