// Window commands run so that nothing they throw leaves them: an exception
// would otherwise cross the event loop and end the program, losing an
// unsaved flat. The failure is told in a message box, and the program goes
// on with its state as the command left it.
#pragma once

#include <exception>
#include <string>

#include "ui/window_services.h"

namespace skyflat {

// What the user is told when `command` ("Light Frame > Image") ended with
// the exception `failure`.
std::string command_failure_text(const std::string& command, std::exception_ptr failure);

template <class F>
void run_guarded(WindowServices& services, const char* command, F&& run) {
  std::exception_ptr failure;
  try {
    run();
    return;
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    services.message_box(command_failure_text(command, failure));
  } catch (...) {
    // Not even the box could be shown: the program goes on regardless.
  }
}

}  // namespace skyflat
