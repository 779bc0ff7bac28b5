// ui_screenshots: pictures of the windows for the README. Opens the main
// window in a folder of frames, auto adds them, makes the median flat,
// shows it, and saves what each window draws as PNG files (the progress
// window too, while the run goes on).
//
//   ui_screenshots FRAME_DIR OUT_DIR
//
// Run it on the display the pictures are for (xvfb-run for a plain one).
#include <QApplication>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "state/program_state.h"
#include "ui/form1.h"
#include "ui/form2.h"
#include "ui/form3.h"
#include "ui/qt_window_services.h"

namespace {

bool save(QWidget* window, const std::filesystem::path& file);

// Message boxes go to stderr: a picture run answers nothing. The progress
// window is taken as it shows the last frame being scaled.
class ReportingServices : public skyflat::QtWindowServices {
 public:
  skyflat::Form1* main_window = nullptr;
  std::filesystem::path progress_picture;
  std::string progress_moment;

  void progress_text(const std::string& text) override {
    QtWindowServices::progress_text(text);
    if (text == progress_moment && main_window)
      save(main_window->progress_window(), progress_picture);
  }
  void message_box(const std::string& text) override {
    std::fprintf(stderr, "message: %s\n", text.c_str());
  }
  bool confirm_box(const std::string&) override { return false; }

 protected:
  void box_shown(QMessageBox& box) override {
    std::fprintf(stderr, "message: %s\n", box.text().toStdString().c_str());
  }
};

bool save(QWidget* window, const std::filesystem::path& file) {
  QTest::qWait(200);  // let the window system draw it
  const bool ok = window->grab().save(QString::fromStdString(file.string()));
  if (!ok) std::fprintf(stderr, "cannot write %s\n", file.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_screenshots FRAME_DIR OUT_DIR\n");
    return 2;
  }
  const std::filesystem::path frames = std::filesystem::absolute(argv[1]);
  const std::filesystem::path out = std::filesystem::absolute(argv[2]);
  std::filesystem::current_path(frames);

  QApplication app(argc, argv);
  auto state = std::make_unique<skyflat::ProgramState>();
  ReportingServices services;
  skyflat::Form1 form1(*state, services);
  services.main_window = &form1;
  services.progress_picture = out / "progress-window.png";
  form1.show();
  if (!QTest::qWaitForWindowExposed(&form1)) return 1;

  form1.findChild<QPushButton*>("Command3")->click();  // auto add
  const int frames_listed = form1.findChild<QListWidget*>("List1")->count();
  services.progress_moment = "pedestal processing / file " + std::to_string(frames_listed - 1);
  form1.menu_sky_flat_make_median_Click();
  if (!state->flat_origin.made) return 1;
  form1.menu_sky_flat_image_Click();
  skyflat::Form2* image = form1.image_window();
  if (!image || !QTest::qWaitForWindowExposed(image)) return 1;

  const bool ok = save(&form1, out / "main-window.png") && save(image, out / "flat-window.png");
  return ok ? 0 : 1;
}
