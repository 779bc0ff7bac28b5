// The core's window services on a terminal: messages go to stderr, the
// progress texts to a one-line progress display when stderr is a terminal.
#pragma once

#include <string>

#include "state/window_services.h"

namespace skyflat {

class TerminalServices : public WindowServices {
 public:
  explicit TerminalServices(bool show_progress);
  ~TerminalServices() override;

  void message_box(const std::string& text) override;
  bool confirm_box(const std::string&) override { return true; }
  void busy_pointer(bool) override {}
  void progress_text(const std::string& text) override;
  void yield() override {}
  void run_shown(bool running) override;

 private:
  void clear_line();
  bool show_progress_;
  bool line_shown_ = false;
};

}  // namespace skyflat
