// The descriptor table grown before the worker threads open the frames: the
// kernel's table (FDSize in /proc/self/status) holds the descriptors asked
// for, so opening them later does not grow it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "combine/open_file_limit.h"

namespace skyflat {
namespace {

// The size of this process's descriptor table, or -1 where /proc lacks it.
long descriptor_table_size() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  return -1;
}

TEST(DescriptorTable, HoldsTheFilesAskedForBeforeTheyAreOpened) {
  const long before = descriptor_table_size();
  if (before < 0) GTEST_SKIP() << "no FDSize in /proc/self/status";
  const int files = static_cast<int>(before) + 500;
  if (!open_files_fit(files)) GTEST_SKIP() << "the descriptor limit is below " << files;
  descriptor_table_reserve(files);
  EXPECT_GE(descriptor_table_size(), files);
}

}  // namespace
}  // namespace skyflat
