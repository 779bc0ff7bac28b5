// CFITSIO's own words for a failure, for the messages of the readers and
// writers that go through it.
#pragma once

#include <string>

namespace skyflat {

// "CFITSIO: <text of status>", with the first message of CFITSIO's error
// stack in brackets when it says more; the stack is cleared.
std::string cfitsio_message(int status);

}  // namespace skyflat
