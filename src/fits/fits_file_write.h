// Writing the flat as a FITS file of big-endian 32-bit reals.
#pragma once

#include <optional>

#include "state/failure.h"
#include "state/program_state.h"

namespace skyflat {

// Writes the flat of the last combination to the file named by
// state.file_name, with the header cards and size the flat was made from.
std::optional<Failure> fits_file_write(ProgramState& state);

}  // namespace skyflat
