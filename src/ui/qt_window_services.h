// The core's window services on the Qt windows: message boxes, the busy
// pointer, and the main and progress windows during a combination.
#pragma once

#include <string>
#include <vector>

#include "state/failure.h"
#include "ui/window_services.h"

class QMessageBox;

namespace skyflat {

class Form1;

class QtWindowServices : public WindowServices {
 public:
  // The main window whose list and progress window a combination drives;
  // Form1 attaches itself when it is made.
  void attach(Form1* main_window) { main_window_ = main_window; }
  bool attached_to(const Form1* main_window) const { return main_window_ == main_window; }

  // Modal boxes (OK only; OK and Cancel), no icon, the program's title.
  // Virtual so that a test can answer them without a window.
  void message_box(const std::string& text) override;
  bool confirm_box(const std::string& text) override;
  // The box of a Make that made no flat (see make_failed_box.h).
  void failures_box(const std::vector<Failure>& failures);
  // The application-wide override cursor; calls nest.
  void busy_pointer(bool on) override;

  void progress_text(const std::string& text) override;
  void yield() override;
  void select_entry(int k) override;
  void run_shown(bool running) override;

 protected:
  // Runs a box modally; a test may look at it and answer instead.
  virtual void box_shown(QMessageBox& box);

 private:
  Form1* main_window_ = nullptr;
};

}  // namespace skyflat
