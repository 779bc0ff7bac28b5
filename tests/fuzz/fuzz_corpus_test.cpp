// The fuzz targets' checks over the seed corpus and every input that once
// broke them (fuzz/corpus/*/regression-*), so that a fault once found stays
// fixed in the ordinary test run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fits/fits_file_read.h"
#include "fuzz_checks.h"

namespace skyflat {
namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> file_content(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> corpus(const char* folder) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(fs::path(SKYFLAT_FUZZ_CORPUS) / folder))
    if (e.is_regular_file()) files.push_back(e.path());
  return files;
}

TEST(FuzzCorpus, FramesKeepEveryRule) {
  const auto files = corpus("frame");
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = file_content(path);
    EXPECT_EQ(fuzz::frame_bytes_check(bytes), "");
    // The valid seeds must reach the frame half of the check.
    if (path.filename().string().rfind("valid_", 0) == 0) {
      EXPECT_TRUE(fits_frame_parse(bytes).ok());
    }
  }
}

TEST(FuzzCorpus, ValueFieldsKeepEveryRule) {
  const auto files = corpus("value");
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = file_content(path);
    EXPECT_EQ(fuzz::value_field_check({reinterpret_cast<const char*>(bytes.data()), bytes.size()}), "");
  }
}

}  // namespace
}  // namespace skyflat
