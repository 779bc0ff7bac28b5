// Writing the flat as a FITS file of big-endian 32-bit reals.
#pragma once

#include <optional>

#include "state/failure.h"
#include "state/program_state.h"

namespace skyflat {

// Writes the flat of the last combination to the file named by
// state.file_name: the header cards the flat was made from (rewritten to
// describe the data, see flat_header_cards), blank cards up to a multiple of
// 36, the rows y = 0, 1, ... of flat_origin.width values each (truncated to
// 32-bit reals, see fits_real_encode), one write per row, and zero bytes up
// to a multiple of 2880. The file is written through AtomicFile: a device
// or FIFO is written into, anything else is replaced only when the new file
// is complete, so a failed write leaves an existing file as it was. Before any flat has been made nothing is
// written. Returns the failure with the path and the reason.
std::optional<Failure> fits_file_write(ProgramState& state);

}  // namespace skyflat
