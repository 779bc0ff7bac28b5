/*
 * Passes the core's requests to the Qt windows. Boxes are modal, with the main window as parent
 * only while it is shown and not minimised. Progress text, list selection and run state go to the
 * attached Form1, and are dropped when no Form1 is attached.
 */
#include "ui/qt_window_services.h"

#include <QApplication>
#include <QCoreApplication>

#include "ui/form1.h"
#include "ui/make_failed_box.h"
#include "ui/message_box.h"
#include "ui/path_text.h"

namespace skyflat {

namespace {
// Boxes stand over the main window unless it is minimised or gone.
QWidget* box_parent(Form1* main_window) {
  // A null parent makes the box a top-level window.
  return main_window && main_window->isVisible() && !main_window->isMinimized() ? main_window
                                                                                : nullptr;
}
}  // namespace

void QtWindowServices::message_box(const std::string& text) {
  make_message_box(path_text(text), false, box_parent(main_window_))->exec();
}

void QtWindowServices::failures_box(const std::vector<Failure>& failures) {
  box_shown(*make_failed_box(failures, box_parent(main_window_)));
}

void QtWindowServices::box_shown(QMessageBox& box) { box.exec(); }

bool QtWindowServices::confirm_box(const std::string& text) {
  // Any answer but OK, Cancel included, gives false.
  return make_message_box(path_text(text), true, box_parent(main_window_))->exec() ==
         QMessageBox::Ok;
}

void QtWindowServices::busy_pointer(bool on) {
  // Qt stacks override cursors, so each call with true needs one with false to bring the pointer
  // back.
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
}

void QtWindowServices::progress_text(const std::string& text) {
  if (main_window_) main_window_->progress_shown(text);
}

void QtWindowServices::yield() { QCoreApplication::processEvents(); }

void QtWindowServices::select_entry(int k) {
  if (main_window_) main_window_->List1_select(k);
}

void QtWindowServices::run_shown(bool running) {
  if (main_window_) main_window_->run_windows_shown(running);
}

}  // namespace skyflat
