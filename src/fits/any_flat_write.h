// The flat of frames read in any format: 32-bit reals (NaN where no frame
// had a value) under a header made for it, written region by region, from
// several threads, into a file that replaces its destination only when
// complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "fits/atomic_file.h"
#include "state/outcome.h"

namespace skyflat {

struct AnyFlatDescription {
  long width = 0;
  long height = 0;
  int frames = 0;        // NCOMBINE
  std::string date;      // DATE, "2026-12-13T01:02:03" (UTC)
  std::string history;   // how the flat was made; split over HISTORY cards
  std::vector<std::string> optics_cards;  // copied as they are
};

// SIMPLE, BITPIX = -32, NAXIS = 2, NAXIS1, NAXIS2, NCOMBINE, DATE, the optics
// cards, HISTORY, END; each card 80 characters.
std::vector<std::string> any_flat_header_cards(const AnyFlatDescription& flat);

// The current time as DATE wants it.
std::string fits_date_now();

class AnyFlatFile {
 public:
  // Creates the temporary file beside `path`, with the header and room for
  // the data.
  static Outcome<std::unique_ptr<AnyFlatFile>> create(const std::string& path, const AnyFlatDescription& flat);

  // Writes `rows` rows of `columns` values from (x0, y0); values row after
  // row. Safe to call from several threads for different regions.
  Status write(long x0, long y0, long columns, long rows, const float* values);

  // Flushes the file and renames it over the destination.
  Status commit();

 private:
  std::string path_;
  long width_ = 0;
  std::uint64_t data_offset_ = 0;
  AtomicFile file_;
};

}  // namespace skyflat
