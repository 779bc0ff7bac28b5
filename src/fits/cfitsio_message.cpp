/*
 * Turns a CFITSIO status into text, adding the top error-stack message when, after trailing colons
 * and blanks are trimmed, it differs from the status text.
 */
#include "fits/cfitsio_message.h"

#include <fitsio.h>

namespace skyflat {

std::string cfitsio_message(int status) {
  char text[FLEN_STATUS] = "";
  fits_get_errstatus(status, text);
  std::string out = std::string("CFITSIO: ") + text;
  char detail[FLEN_ERRMSG] = "";
  std::string more = fits_read_errmsg(detail) ? detail : "";
  while (!more.empty() && (more.back() == ':' || more.back() == ' ')) more.pop_back();
  if (!more.empty() && more != text) out += " (" + more + ")";
  fits_clear_errmsg();
  return out;
}

}  // namespace skyflat
