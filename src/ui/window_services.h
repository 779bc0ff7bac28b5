// What the core asks of whoever drives it: the windows, the command line or
// a test. The core never talks to a window system directly; it calls these.
#pragma once

#include <string>

namespace skyflat {

class WindowServices {
 public:
  virtual ~WindowServices() = default;

  // A message box with an OK button only; returns when it is confirmed.
  virtual void message_box(const std::string& text) = 0;
  // A message box with OK and Cancel; true for OK.
  virtual bool confirm_box(const std::string& text) = 0;
  // The busy pointer on (true) or back to the default (false).
  virtual void busy_pointer(bool on) = 0;

  // Progress of a combination: the text of the progress window's label.
  virtual void progress_text(const std::string& text) = 0;
  // Lets the window system handle pending events (repaints).
  virtual void yield() = 0;
  // The combination selects list entry k before it reads it.
  virtual void select_entry(int /*k*/) {}
  // Start (true) and end (false) of a combination: the windows minimise the
  // main window and show the progress window, then undo it.
  virtual void run_shown(bool /*running*/) {}
};

// Shows the busy pointer for the lifetime of the guard.
class BusyPointer {
 public:
  explicit BusyPointer(WindowServices& services) : services_(services) {
    services_.busy_pointer(true);
  }
  ~BusyPointer() { services_.busy_pointer(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  WindowServices& services_;
};

// Services that show nothing and answer OK: for batch use and tests.
class SilentServices : public WindowServices {
 public:
  void message_box(const std::string&) override {}
  bool confirm_box(const std::string&) override { return true; }
  void busy_pointer(bool) override {}
  void progress_text(const std::string&) override {}
  void yield() override {}
};

}  // namespace skyflat
