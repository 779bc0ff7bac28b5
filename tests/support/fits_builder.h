// Builds FITS frame files byte by byte for tests: cards, padding, pixels.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace skyflat::test {

// An 80-character card from its text, padded with blanks.
inline std::string card(std::string text) {
  text.resize(80, ' ');
  return text;
}

// A value card in fixed format: keyword, "= ", value right-justified to column 30.
inline std::string value_card(const std::string& keyword, const std::string& value) {
  std::string k = keyword;
  k.resize(8, ' ');
  std::string v = value;
  if (v.size() < 20) v.insert(0, 20 - v.size(), ' ');
  return card(k + "= " + v);
}

inline void put_float(std::vector<unsigned char>& out, float v) {
  std::uint32_t w;
  std::memcpy(&w, &v, 4);
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(w >> s));
}

inline void put_word(std::vector<unsigned char>& out, std::uint32_t w) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(w >> s));
}

struct FrameBytes {
  std::vector<std::string> cards;          // END card included when wanted
  std::size_t pad_header_to_cards = 0;     // 0: pad to a multiple of 36
  std::vector<unsigned char> data;

  std::vector<unsigned char> bytes() const {
    std::vector<unsigned char> out;
    for (const auto& c : cards) out.insert(out.end(), c.begin(), c.end());
    std::size_t n = cards.size();
    const std::size_t target = pad_header_to_cards ? pad_header_to_cards : (n + 35) / 36 * 36;
    for (; n < target; ++n) out.insert(out.end(), 80, ' ');
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
};

// The usual header of a w x h frame of 32-bit reals.
inline std::vector<std::string> frame_cards(int w, int h) {
  return {card("SIMPLE  =                    T"), value_card("BITPIX", "-32"),
          value_card("NAXIS", "2"), value_card("NAXIS1", std::to_string(w)),
          value_card("NAXIS2", std::to_string(h)), card("END")};
}

// A w x h frame whose pixels are values(x, y), row after row.
template <class F>
FrameBytes frame(int w, int h, F values) {
  FrameBytes f{frame_cards(w, h), 0, {}};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) put_float(f.data, static_cast<float>(values(x, y)));
  return f;
}

inline void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder under the system's temporary directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skyflat-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

}  // namespace skyflat::test
