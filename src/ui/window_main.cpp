/*
 * Names the application, sets its desktop identity and themed icon, builds the state, services and
 * main window, and returns the event loop's exit code.
 */
#include "ui/window_main.h"

#include <QApplication>
#include <QIcon>
#include <memory>

#include "state/program_state.h"
#include "ui/app_title.h"
#include "ui/form1.h"
#include "ui/qt_window_services.h"

namespace skyflat {

int ui_main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(app_title));
  QApplication::setDesktopFileName(QString::fromUtf8(desktop_id));
  QApplication::setWindowIcon(QIcon::fromTheme(QString::fromUtf8(desktop_id)));
  auto state = std::make_unique<ProgramState>();
  QtWindowServices services;
  // Declared after state and services, form1 is destroyed before them.
  Form1 form1(*state, services);
  form1.show();
  return QApplication::exec();
}

}  // namespace skyflat
