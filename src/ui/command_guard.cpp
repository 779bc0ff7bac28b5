/*
 * Builds the message a guarded command shows after it threw, by rethrowing the stored exception to
 * sort it by type.
 */
#include "ui/command_guard.h"

#include <new>
#include <system_error>

namespace skyflat {

std::string command_failure_text(const std::string& command, std::exception_ptr failure) {
  std::string reason;
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    // Caught before std::exception, from which bad_alloc derives, so running out of memory gets
    // its own wording.
    reason = "not enough memory";
  } catch (const std::exception& e) {
    reason = e.what();
  } catch (...) {
    reason = "an unknown error";
  }
  return command + " could not be completed: " + reason + ".";
}

}  // namespace skyflat
