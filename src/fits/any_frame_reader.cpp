/*
 * Opens a FITS file through CFITSIO, settles on one HDU holding a 2-D image, records that image's
 * shape and selected header cards, and then reads rectangles of it as doubles. open() keeps the
 * HDU that CFITSIO opens on, which is the bracketed one when the name carries one. Otherwise,
 * starting from an empty primary array, it steps forward to the first image extension. It refuses
 * random groups, tables, empty or 1-D arrays, cubes and oversized images with a message. Handle
 * owns the fitsfile, so close() and reopen() only drop or replace it; reopen() returns to the
 * stored 1-based HDU number, which lets read() work after close().
 */
#include "fits/any_frame_reader.h"

#include <fitsio.h>

#include <cmath>
#include <limits>

#include "fits/cfitsio_message.h"

namespace skyflat {

// The open fitsfile, closed when it goes.
struct AnyFrameReader::Handle {
  fitsfile* file = nullptr;
  // Any error from closing is ignored, since a destructor has no way to report it.
  ~Handle() {
    int status = 0;
    if (file) fits_close_file(file, &status);
  }
};

namespace {

// The message names the file by `name` and appends CFITSIO's own text for `status`.
Failure cfitsio_failure(const std::string& name, const std::string& what, int status) {
  return Failure{name, what + ": " + cfitsio_message(status)};
}

// True when `name` names its HDU: file.fits[2], file.fits[SCI].
bool names_hdu(const std::string& name) {
  // Only the shape of the name is checked, not what lies between the brackets.
  return !name.empty() && name.back() == ']' && name.find('[') != std::string::npos;
}

// An absent key, or one that cannot be read as logical, counts as false.
bool key_logical(fitsfile* f, const char* key) {
  int status = 0;
  int value = 0;
  fits_read_key(f, TLOGICAL, key, &value, nullptr, &status);
  return status == 0 && value != 0;
}

// Clearing the error stack after a missing key keeps that miss out of any later cfitsio_message
// text. For example, a file without BSCALE gives 1.0.
double key_double(fitsfile* f, const char* key, double fallback) {
  int status = 0;
  double value = fallback;
  fits_read_key(f, TDOUBLE, key, &value, nullptr, &status);
  if (status != 0) fits_clear_errmsg();
  return status == 0 ? value : fallback;
}

// For example, naxis 3 with {100, 200, 5} gives "100 x 200 x 5".
std::string dimension_text(int naxis, const long* naxes) {
  std::string out;
  for (int i = 0; i < naxis; ++i) out += (i ? " x " : "") + std::to_string(naxes[i]);
  return out;
}

}  // namespace

std::string hdu_text(const AnyFrameShape& shape) {
  std::string out = "HDU " + std::to_string(shape.hdu);
  if (!shape.extname.empty()) out += " (" + shape.extname + ")";
  return out;
}

AnyFrameReader::AnyFrameReader(AnyFrameReader&&) noexcept = default;
AnyFrameReader& AnyFrameReader::operator=(AnyFrameReader&&) noexcept = default;
AnyFrameReader::~AnyFrameReader() = default;

Outcome<AnyFrameReader> AnyFrameReader::open(const std::string& name, const std::string& open_name) {
  AnyFrameReader reader;
  reader.name_ = name;
  reader.open_name_ = open_name.empty() ? name : open_name;
  reader.handle_ = std::make_unique<Handle>();
  int status = 0;
  fits_open_file(&reader.handle_->file, reader.open_name_.c_str(), READONLY, &status);
  if (status != 0) {
    // Nulling the pointer keeps ~Handle from closing a file that never opened.
    reader.handle_->file = nullptr;
    return cfitsio_failure(name, "cannot be read as FITS", status);
  }
  fitsfile* f = reader.handle_->file;
  int hdu = 1;
  fits_get_hdu_num(f, &hdu);
  // In the primary HDU, GROUPS = T marks the random-groups format.
  if (hdu == 1 && key_logical(f, "GROUPS"))
    return Failure{name, "holds random groups, not a 2-D image"};

  int type = IMAGE_HDU;
  fits_get_hdu_type(f, &type, &status);
  int naxis = 0;
  if (type == IMAGE_HDU) fits_get_img_dim(f, &naxis, &status);
  // A named HDU is never replaced: a named empty HDU fails below as "a header without data".
  if (!names_hdu(name) && hdu == 1 && naxis == 0) {
    // An empty primary array: the image is in the first image extension.
    bool tables = false;
    do {
      // The first pass sees the primary HDU, which is an image; later passes record whether a
      // table was skipped, so that END_OF_FILE can be reported as "only tables".
      tables = tables || type != IMAGE_HDU;
      if (fits_movrel_hdu(f, 1, &type, &status) != 0) {
        if (status == END_OF_FILE && tables) return Failure{name, "holds no image, only tables"};
        if (status == END_OF_FILE) return Failure{name, "holds no image: a header without data and no image extension"};
        return cfitsio_failure(name, "cannot read its extensions", status);
      }
    } while (type != IMAGE_HDU);
    fits_get_hdu_num(f, &hdu);
    fits_get_img_dim(f, &naxis, &status);
  }
  // status carries any failure from the type and dimension calls above.
  if (status != 0) return cfitsio_failure(name, "cannot read its header", status);

  AnyFrameShape& shape = reader.shape_;
  // CFITSIO counts from 1 and shape.hdu from 0: CFITSIO's HDU 3 is extension 2.
  shape.hdu = hdu - 1;
  reader.hdu_number_ = hdu;
  char extname[FLEN_VALUE] = "";
  // EXTNAME is read only for extensions, with its own status so that a missing key does not fail
  // open().
  if (int s = 0; hdu > 1 && fits_read_key(f, TSTRING, "EXTNAME", extname, nullptr, &s) == 0) shape.extname = extname;
  fits_clear_errmsg();
  // Only a named HDU can reach here as a table, because the search loop stops at images.
  if (type != IMAGE_HDU) return Failure{name, hdu_text(shape) + " is a table, not an image"};

  int bitpix = 0;
  long naxes[9] = {0};
  // Up to 9 axis lengths are filled in; a larger naxis is refused just below.
  fits_get_img_param(f, 9, &bitpix, &naxis, naxes, &status);
  if (status != 0) return cfitsio_failure(name, "cannot read its image header", status);
  if (naxis == 0) return Failure{name, hdu_text(shape) + " is a header without data"};
  if (naxis == 1) return Failure{name, hdu_text(shape) + " is a 1-D array of " + std::to_string(naxes[0]) + " values, not a 2-D image"};
  if (naxis > 9) return Failure{name, hdu_text(shape) + " has " + std::to_string(naxis) + " axes, not a 2-D image"};
  // Trailing axes of length 1 are allowed: 100 x 200 x 1 is read as 2-D, while 100 x 200 x 3 is
  // refused.
  for (int i = 2; i < naxis; ++i)
    if (naxes[i] != 1)
      return Failure{name, hdu_text(shape) + " is a cube of " + dimension_text(naxis, naxes) + ", not a 2-D image"};
  if (naxes[0] < 1 || naxes[1] < 1)
    return Failure{name, hdu_text(shape) + " is an empty image of " + dimension_text(naxis, naxes)};
  if (naxes[0] > any_frame_max_side || naxes[1] > any_frame_max_side)
    return Failure{name, "the image of " + dimension_text(2, naxes) + " is larger than 65535 x 65535"};

  shape.bitpix = bitpix;
  shape.width = naxes[0];
  shape.height = naxes[1];
  shape.bzero = key_double(f, "BZERO", 0.0);
  shape.bscale = key_double(f, "BSCALE", 1.0);
  // The status of this query is dropped, so that it cannot fail the card reads that follow.
  shape.compressed = fits_is_compressed_image(f, &status) != 0;
  status = 0;
  // Each card present is kept whole, as its 80 characters; absent keys are skipped.
  for (const char* key : {"INSTRUME", "TELESCOP", "FILTER", "XBINNING", "YBINNING"}) {
    char card[FLEN_CARD] = "";
    int s = 0;
    if (fits_read_card(f, key, card, &s) == 0) shape.optics_cards.emplace_back(card);
  }
  fits_clear_errmsg();
  reader.naxis_ = naxis;
  return reader;
}

// This does nothing while a file is open. The new handle replaces handle_ only once the file has
// been reopened and the HDU found; on failure the temporary handle closes the file as it goes.
Status AnyFrameReader::reopen() {
  if (handle_ && handle_->file) return Done{};
  auto handle = std::make_unique<Handle>();
  int status = 0;
  fits_open_file(&handle->file, open_name_.c_str(), READONLY, &status);
  if (status != 0) {
    handle->file = nullptr;
    return cfitsio_failure(name_, "cannot be opened again", status);
  }
  int type = 0;
  if (fits_movabs_hdu(handle->file, hdu_number_, &type, &status) != 0)
    return cfitsio_failure(name_, "cannot find its image again", status);
  handle_ = std::move(handle);
  return Done{};
}

void AnyFrameReader::close() { handle_.reset(); }

Status AnyFrameReader::read(long x0, long y0, long columns, long rows, double* out) {
  if (auto opened = reopen(); !opened) return opened;
  int status = 0;
  int any_null = 0;
  // Null pixels are written as NaN.
  double missing = std::numeric_limits<double>::quiet_NaN();
  // Every coordinate is 1-based, and axes past the second stay at 1.
  long first[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
  // With width 4000, y0 10 and 5 rows, this reads 20000 values starting at row 11.
  if (x0 == 0 && columns == shape_.width) {
    // Whole rows lie one after the other: one read.
    first[1] = y0 + 1;
    // The count is computed in LONGLONG.
    fits_read_pix(handle_->file, TDOUBLE, first, static_cast<LONGLONG>(columns) * rows, &missing, out,
                  &any_null, &status);
  } else {
    long last[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    long step[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    // The bounds are inclusive and 1-based: x0 100 with 50 columns gives first 101 and last 150.
    first[0] = x0 + 1;
    first[1] = y0 + 1;
    last[0] = x0 + columns;
    last[1] = y0 + rows;
    fits_read_subset(handle_->file, TDOUBLE, first, last, step, &missing, out, &any_null, &status);
  }
  // The rows in the message are 1-based and inclusive.
  if (status != 0)
    return cfitsio_failure(name_, "cannot read rows " + std::to_string(y0 + 1) + " to " + std::to_string(y0 + rows), status);
  return Done{};
}

}  // namespace skyflat
