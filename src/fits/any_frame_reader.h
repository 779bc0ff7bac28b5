// A frame of any FITS image type, read through CFITSIO: the first HDU that
// holds a 2-D image (or the one named as file.fits[2] / file.fits[SCI]),
// BITPIX 8, 16, 32, 64, -32 or -64, plain, gzipped or tile-compressed.
// Values come out physical (BZERO and BSCALE applied); BLANK pixels of
// integer images and NaN pixels of real images come out as NaN.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "state/outcome.h"

namespace skyflat {

// What a frame's image HDU says about itself.
struct AnyFrameShape {
  int hdu = 0;           // 0: the primary array, k: extension k
  std::string extname;   // EXTNAME of the HDU, when it has one
  int bitpix = 0;        // of the stored values (a compressed image's ZBITPIX)
  long width = 0;
  long height = 0;
  double bzero = 0;
  double bscale = 1;
  bool compressed = false;  // a tile-compressed image
  // INSTRUME, TELESCOP, FILTER, XBINNING and YBINNING, as the cards were.
  std::vector<std::string> optics_cards;
};

// The largest width and height read.
inline constexpr long any_frame_max_side = 65535;

// "HDU 0" or "HDU 1 (SCI)".
std::string hdu_text(const AnyFrameShape& shape);

class AnyFrameReader {
 public:
  // Opens `name` for reading: CFITSIO opens `open_name` (a decompressed
  // copy, say) or, when it is empty, `name`; messages name `name`. Refuses
  // a file without a 2-D image to read.
  static Outcome<AnyFrameReader> open(const std::string& name, const std::string& open_name = {});

  AnyFrameReader(AnyFrameReader&&) noexcept;
  AnyFrameReader& operator=(AnyFrameReader&&) noexcept;
  ~AnyFrameReader();

  const AnyFrameShape& shape() const { return shape_; }
  const std::string& name() const { return name_; }

  // Reads `rows` rows of `columns` pixels from (x0, y0), 0-based, into
  // out[row * columns + column]. Opens the file again when it was closed.
  Status read(long x0, long y0, long columns, long rows, double* out);

  // Lets go of the file; read() opens it again.
  void close();

 private:
  AnyFrameReader() = default;
  Status reopen();

  struct Handle;
  std::string name_;
  std::string open_name_;
  AnyFrameShape shape_;
  int naxis_ = 2;
  int hdu_number_ = 1;  // CFITSIO's 1-based HDU number
  std::unique_ptr<Handle> handle_;
};

}  // namespace skyflat
