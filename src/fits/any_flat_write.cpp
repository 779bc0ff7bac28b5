/*
 * Writes a FITS image of big-endian 32-bit reals. create writes header cards padded to 2880-byte
 * blocks and sizes the file for the padded data. write puts each region at its computed offset
 * with pwrite, which uses no shared file position, so threads can fill different regions. commit
 * hands the finished file to AtomicFile. Calls run create, then any writes, then commit.
 */
#include "fits/any_flat_write.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace skyflat {

namespace {

constexpr std::size_t card_size = 80;
constexpr std::uint64_t block_size = 2880;

std::string card(const std::string& text) {
  // Longer text is cut at 80 characters, and shorter text is padded with spaces.
  std::string c = text.substr(0, card_size);
  c.resize(card_size, ' ');
  return c;
}

std::string value_card(const char* key, const std::string& value, const char* comment) {
  char text[card_size + 1];
  // Key left-justified in 8 columns, then "= ", then the value right-justified to column 30; a
  // long comment is cut at 80 characters.
  std::snprintf(text, sizeof text, "%-8.8s= %20s / %s", key, value.c_str(), comment);
  return card(text);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

std::string system_reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Example: 560 bytes of cards round up to 2880, and 2881 rounds up to 5760.
std::uint64_t round_up(std::uint64_t n) { return (n + block_size - 1) / block_size * block_size; }

}  // namespace

std::string fits_date_now() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  return text;
}

std::vector<std::string> any_flat_header_cards(const AnyFlatDescription& flat) {
  std::vector<std::string> cards{
      value_card("SIMPLE", "T", "conforms to FITS standard"),
      value_card("BITPIX", "-32", "32-bit reals"),
      value_card("NAXIS", "2", "a 2-D image"),
      value_card("NAXIS1", std::to_string(flat.width), "width"),
      value_card("NAXIS2", std::to_string(flat.height), "height"),
      value_card("NCOMBINE", std::to_string(flat.frames), "number of frames combined"),
      value_card("DATE", quoted(flat.date), "UTC date the flat was made"),
  };
  for (const auto& c : flat.optics_cards) cards.push_back(card(c));
  // HISTORY text runs in columns 9-80.
  constexpr std::size_t room = card_size - 8;
  // Each HISTORY card carries 72 characters; a history of 150 makes cards of 72, 72 and 6.
  for (std::size_t at = 0; at < flat.history.size(); at += room)
    cards.push_back(card("HISTORY " + flat.history.substr(at, room)));
  cards.push_back(card("END"));
  return cards;
}

Outcome<std::unique_ptr<AnyFlatFile>> AnyFlatFile::create(const std::string& path, const AnyFlatDescription& flat) {
  auto file = std::make_unique<AnyFlatFile>();
  file->path_ = path;
  file->width_ = flat.width;
  if (auto why = file->file_.open(path); !why.empty()) return Failure{path, why};
  std::string header;
  for (const auto& c : any_flat_header_cards(flat)) header += c;
  header.resize(round_up(header.size()), ' ');
  if (auto why = file->file_.write(header.data(), header.size()); !why.empty()) return Failure{path, why};
  file->data_offset_ = header.size();
  const std::uint64_t data = static_cast<std::uint64_t>(flat.width) * static_cast<std::uint64_t>(flat.height) * 4;
  // The data and the zero bytes that fill its last block, written as
  // regions come.
  if (::ftruncate(file->file_.descriptor(), static_cast<off_t>(file->data_offset_ + round_up(data))) != 0)
    return Failure{path, system_reason("cannot make room for the flat")};
  return file;
}

Status AnyFlatFile::write(long x0, long y0, long columns, long rows, const float* values) {
  // A full-width region is contiguous in the file, so it is converted and written in one go; a
  // narrower one goes row by row through a buffer of one row.
  std::vector<std::uint32_t> row(static_cast<std::size_t>(columns == width_ ? columns * rows : columns));
  const long per_write = columns == width_ ? rows : 1;
  for (long y = 0; y < rows; y += per_write) {
    const std::size_t n = static_cast<std::size_t>(columns * per_write);
    const float* from = values + static_cast<std::size_t>(y * columns);
    for (std::size_t i = 0; i < n; ++i) {
      const auto bits = std::bit_cast<std::uint32_t>(from[i]);
      // FITS data are big-endian, so the bytes are swapped on little-endian hosts.
      row[i] = std::endian::native == std::endian::little ? __builtin_bswap32(bits) : bits;
    }
    const auto* bytes = reinterpret_cast<const char*>(row.data());
    std::size_t left = n * 4;
    // Example: width 100, x0 10, row y0 + y = 2: offset = data_offset_ + (200 + 10) * 4 =
    // data_offset_ + 840.
    auto offset = static_cast<off_t>(data_offset_ + (static_cast<std::uint64_t>(y0 + y) * width_ + x0) * 4);
    // pwrite may write fewer bytes than asked, so this loops until all are out, retrying after an
    // interruption by a signal.
    while (left > 0) {
      const ssize_t done = ::pwrite(file_.descriptor(), bytes, left, offset);
      if (done < 0) {
        if (errno == EINTR) continue;
        return Failure{path_, system_reason("cannot write")};
      }
      bytes += done;
      left -= static_cast<std::size_t>(done);
      offset += done;
    }
  }
  return Done{};
}

Status AnyFlatFile::commit() {
  if (auto why = file_.commit(); !why.empty()) return Failure{path_, why};
  return Done{};
}

}  // namespace skyflat
