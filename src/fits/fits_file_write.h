// Writing the flat as a FITS file of big-endian 32-bit reals.
#pragma once

#include <string>
#include <vector>

#include "state/image.h"
#include "state/outcome.h"

namespace skyflat {

// Writes `flat` to `path`: the header cards it was made from (card 1 first,
// END last; rewritten to describe the data, see flat_header_cards), blank
// cards up to a multiple of 36, the rows y = 0, 1, ... (truncated to 32-bit
// reals, see fits_real_encode), one write per row, and zero bytes up to a
// multiple of 2880. The file is written through AtomicFile: a device or FIFO
// is written into, anything else is replaced only when the new file is
// complete, so a failed write leaves an existing file as it was. The flat
// must be 1..648 x 1..489.
Status fits_file_write(const std::string& path, const std::vector<std::string>& header_cards,
                       const ImageView& flat);

}  // namespace skyflat
