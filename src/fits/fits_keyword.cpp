/*
 * Wraps CFITSIO for two jobs: reading a frame's EXPTIME and writing an 8-bit image. OpenFits owns
 * the fitsfile so that every early return closes it. The writer instead closes or deletes the file
 * itself and clears the pointer, so the destructor then does nothing.
 */
#include "fits/fits_keyword.h"

#include <fitsio.h>

#include <cstdio>

#include "fits/cfitsio_message.h"

namespace skyflat {

namespace {

// The open fitsfile, closed when it goes.
struct OpenFits {
  fitsfile* file = nullptr;
  ~OpenFits() {
    int status = 0;
    if (file) fits_close_file(file, &status);
  }
};

bool read_double(fitsfile* f, const char* key, double& value) {
  int status = 0;
  fits_read_key(f, TDOUBLE, key, &value, nullptr, &status);
  // A missing key leaves no message on CFITSIO's error stack for a later report.
  if (status != 0) fits_clear_errmsg();
  return status == 0;
}

}  // namespace

Outcome<double> exposure_time(const std::string& name) {
  OpenFits fits;
  int status = 0;
  if (fits_open_image(&fits.file, name.c_str(), READONLY, &status))
    return Failure{name, "cannot be opened for its EXPTIME: " + cfitsio_message(status)};
  double value = 0;
  // The HDU that fits_open_image selected is tried first.
  if (read_double(fits.file, "EXPTIME", value)) return value;
  int hdu = 1;
  fits_get_hdu_num(fits.file, &hdu);
  // The code falls back to HDU 1 only when the opened HDU is not already the primary one.
  if (hdu != 1 && fits_movabs_hdu(fits.file, 1, nullptr, &status) == 0 && read_double(fits.file, "EXPTIME", value))
    return value;
  fits_clear_errmsg();
  return Failure{name, "has no EXPTIME in its header; --scale-dark needs the exposure time of every frame and of the dark"};
}

Status byte_image_write(const std::string& path, long width, long height, const std::vector<std::uint8_t>& bytes,
                        const std::string& history) {
  OpenFits fits;
  int status = 0;
  // The leading "!" makes CFITSIO overwrite an existing file.
  const std::string clobber = "!" + path;
  long naxes[2] = {width, height};
  // Each call returns its nonzero status on failure, so the chain stops at the first call that
  // fails.
  if (fits_create_file(&fits.file, clobber.c_str(), &status) ||
      fits_create_img(fits.file, BYTE_IMG, 2, naxes, &status) ||
      fits_write_history(fits.file, history.c_str(), &status) ||
      fits_write_img(fits.file, TBYTE, 1, static_cast<LONGLONG>(bytes.size()),
                     const_cast<std::uint8_t*>(bytes.data()), &status)) {
    const std::string why = cfitsio_message(status);
    if (fits.file) {
      int ignored = 0;
      // The partial file is deleted. Its status is ignored so that the reason reported stays the
      // first failure.
      fits_delete_file(fits.file, &ignored);
      fits.file = nullptr;
    }
    return Failure{path, "cannot be written: " + why};
  }
  int closed = 0;
  // The file is closed explicitly to read its status, since buffered writes may fail only at
  // close.
  fits_close_file(fits.file, &closed);
  fits.file = nullptr;
  if (closed) return Failure{path, "cannot be written: " + cfitsio_message(closed)};
  return Done{};
}

}  // namespace skyflat
