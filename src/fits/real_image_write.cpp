/*
 * Writes a float image through CFITSIO into "path.part". It copies the source HDU's descriptive
 * cards under a fresh BITPIX -32 header. The caller then calls write_rows for bands of rows and
 * finally commit, which closes the file and renames it over the destination. Until commit
 * succeeds, the destructor deletes the partial file, so any failure path leaves nothing behind.
 */
#include "fits/real_image_write.h"

#include <fitsio.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

#include "fits/cfitsio_message.h"

namespace skyflat {

// Keeps fitsio.h out of the header; a null handle_ marks a moved-from object.
struct RealImageFile::Handle {
  fitsfile* file = nullptr;
};

namespace {

// Cards that describe how the source stored its pixels (or its HDU, or a
// tile-compressed image's table), not what it shows.
bool storage_card(const char* card) {
  // Cards that fits_create_img writes itself, or that would describe the source's storage, are
  // dropped so they do not clash with the new header.
  static const char* const exact[] = {"SIMPLE", "BITPIX", "EXTEND", "BZERO", "BSCALE", "BLANK", "PCOUNT", "GCOUNT",
                                      "XTENSION", "EXTNAME", "CHECKSUM", "DATASUM", "END", "TFIELDS", "THEAP",
                                      "ZIMAGE", "ZBITPIX", "ZCMPTYPE", "ZQUANTIZ", "ZDITHER0", "ZSIMPLE", "ZEXTEND",
                                      "ZBLOCKED", "ZTENSION", "ZPCOUNT", "ZGCOUNT", "ZHECKSUM", "ZDATASUM", "ZBLANK",
                                      "ZSCALE", "ZZERO"};
  static const char* const prefixes[] = {"NAXIS", "TTYPE", "TFORM", "ZNAXIS", "ZTILE", "ZNAME", "ZVAL"};
  char name[FLEN_KEYWORD] = "";
  int length = 0;
  int status = 0;
  fits_get_keyname(const_cast<char*>(card), name, &length, &status);
  // A card whose name cannot be parsed is treated as storage and is not copied.
  if (status != 0) return true;
  for (const char* key : exact)
    if (std::strcmp(name, key) == 0) return true;
  for (const char* key : prefixes)
    if (std::strncmp(name, key, std::strlen(key)) == 0) return true;
  return false;
}

}  // namespace

Outcome<RealImageFile> RealImageFile::create(const std::string& path, long width, long height,
                                             const std::string& source, const std::string& history) {
  RealImageFile out;
  out.path_ = path;
  out.part_ = path + ".part";
  out.width_ = width;
  out.handle_ = new Handle;
  int status = 0;
  // The leading "!" is CFITSIO's request to overwrite an existing file, such as a ".part" left
  // behind by an earlier run.
  const std::string clobber = "!" + out.part_;
  long naxes[2] = {width, height};
  if (fits_create_file(&out.handle_->file, clobber.c_str(), &status) ||
      fits_create_img(out.handle_->file, FLOAT_IMG, 2, naxes, &status))
    return Failure{path, "cannot be created: " + cfitsio_message(status)};
  fitsfile* in = nullptr;
  if (fits_open_image(&in, source.c_str(), READONLY, &status))
    return Failure{source, "cannot be opened for its header: " + cfitsio_message(status)};
  int cards = 0;
  fits_get_hdrspace(in, &cards, nullptr, &status);
  // Copying stops at the first error; status then carries it to the failure at the end.
  for (int i = 1; i <= cards && status == 0; ++i) {
    char card[FLEN_CARD] = "";
    fits_read_record(in, i, card, &status);
    if (status == 0 && !storage_card(card)) fits_write_record(out.handle_->file, card, &status);
  }
  // A separate status lets the input always be closed without hiding an earlier error.
  int closed = 0;
  fits_close_file(in, &closed);
  if (status == 0) fits_write_history(out.handle_->file, history.c_str(), &status);
  if (status) return Failure{path, "cannot be written: " + cfitsio_message(status)};
  return out;
}

RealImageFile::RealImageFile(RealImageFile&& other) noexcept
    : path_(std::move(other.path_)), part_(std::move(other.part_)), width_(other.width_),
      handle_(std::exchange(other.handle_, nullptr)) {}

// Swapping hands this object's old file to `other`, whose destructor then deletes that unfinished
// file.
RealImageFile& RealImageFile::operator=(RealImageFile&& other) noexcept {
  std::swap(path_, other.path_);
  std::swap(part_, other.part_);
  std::swap(width_, other.width_);
  std::swap(handle_, other.handle_);
  return *this;
}

RealImageFile::~RealImageFile() {
  if (!handle_) return;
  if (handle_->file) {
    int status = 0;
    fits_delete_file(handle_->file, &status);
  }
  delete handle_;
}

Status RealImageFile::write_rows(long y0, long rows, const float* values) {
  int status = 0;
  // CFITSIO counts pixels from 1: for y0 = 10, rows = 4 and width 648, writing starts at column 1
  // of row 11 and covers 2592 values. This must not be called after commit.
  long first[2] = {1, y0 + 1};
  if (fits_write_pix(handle_->file, TFLOAT, first, static_cast<LONGLONG>(rows) * width_, const_cast<float*>(values),
                     &status))
    return Failure{path_, "cannot be written: " + cfitsio_message(status)};
  return Done{};
}

Status RealImageFile::commit() {
  int status = 0;
  fits_close_file(handle_->file, &status);
  // Cleared even on failure, so the destructor does not try to delete an already closed file.
  handle_->file = nullptr;
  if (status) {
    std::remove(part_.c_str());
    return Failure{path_, "cannot be written: " + cfitsio_message(status)};
  }
  std::error_code error;
  // The rename replaces the destination in one step, so readers see either the old file or the
  // complete new one.
  std::filesystem::rename(part_, path_, error);
  if (error) {
    std::remove(part_.c_str());
    return Failure{path_, "cannot be written: " + error.message()};
  }
  return Done{};
}

}  // namespace skyflat
