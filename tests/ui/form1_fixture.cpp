/*
 * Provides the shared test world for the window tests. It builds a temporary folder tree once per
 * process, holding generated frames and decoy files, and removes it at exit. Each test runs from
 * that tree's root, with a fresh ProgramState and a shown Form1 that is offered three volumes, one
 * of which does not exist. TearDown destroys the window and only then goes back to the starting
 * directory. The remaining helpers drive the lists with real mouse events on their viewports and
 * read back entries and enabled controls.
 */
#include "form1_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <QCoreApplication>
#include <QTimer>

namespace skyflat::testing {

namespace {

// Runs the frame generator through the shell with a fixed seed of 7 and its output discarded; any
// nonzero exit throws with the full command line.
void generate(const fs::path& dir, int count, int width, int height) {
  fs::create_directories(dir);
  const std::string command = std::string(GEN_FRAMES_EXE) + " --count " + std::to_string(count) +
                              " --width " + std::to_string(width) + " --height " +
                              std::to_string(height) + " --seed 7 --out '" + dir.string() +
                              "' > /dev/null";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("gen_frames failed: " + command);
}

FrameTree make_tree() {
  FrameTree t;
  // The process id keeps parallel test processes apart; remove_all clears whatever an earlier
  // process with the same id left behind.
  t.root = fs::temp_directory_path() / ("skyflat_ui_" + std::to_string(::getpid()));
  fs::remove_all(t.root);
  t.frames = t.root / "frames";
  t.small = t.root / "small";
  t.rules = t.root / "rules";
  generate(t.frames, 5, 64, 48);
  generate(t.small, 1, 40, 30);
  fs::create_directories(t.rules);
  // Holds text, not frames, so any command that reads these files fails on them.
  for (const char* name : {"a.fit", "b.FTS", "cfit", "d.Fit", "e.fits", "notes.f90"})
    std::ofstream(t.rules / name) << "not a frame";
  return t;
}

// Removes the tree when the test program ends.
struct TreeOwner {
  FrameTree tree = make_tree();
  ~TreeOwner() {
    std::error_code ec;
    fs::remove_all(tree.root, ec);
  }
};

}  // namespace

const FrameTree& frame_tree() {
  // Created on the first call only; its destructor removes the tree when the program ends, and the
  // error_code keeps a failed removal from throwing at exit.
  static TreeOwner owner;
  return owner.tree;
}

std::string current_dir() { return fs::current_path().string(); }

void Form1Test::SetUp() {
  // Saved before the change of directory so that TearDown can put it back.
  start_directory_ = fs::current_path();
  fs::current_path(frame_tree().root);
  state_ = std::make_unique<ProgramState>();
  const std::vector<std::string> volumes = {"/", frame_tree().root.string(),
                                            "/nonexistent-skyflat-volume"};
  form_ = std::make_unique<Form1>(*state_, services_, volumes);
  form_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
}

void Form1Test::TearDown() {
  // The window is destroyed first, then the directory is restored.
  form_.reset();
  fs::current_path(start_directory_);
}

// Returns whatever code ends the loop, or 7 if the guard fires after 5000 ms; the guard is
// destroyed when the function returns.
int event_loop_result() {
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(7); });
  guard.start(5000);
  return QCoreApplication::exec();
}

void double_click(QWidget* widget, QPoint at) {
  // As a user's: press and release, then the double click and its release.
  QTest::mouseClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

void Form1Test::open_directory(const fs::path& dir) {
  // Scrolling first keeps the item's rectangle inside the viewport, where the click is delivered.
  QListWidgetItem* item = Dir1()->item_for(dir.string());
  ASSERT_NE(item, nullptr) << dir;
  Dir1()->scrollToItem(item);
  double_click(Dir1()->viewport(), Dir1()->visualItemRect(item).center());
}

void Form1Test::click_entry(QListWidget* list, const QString& text, bool twice) {
  // Only the first exact match is clicked.
  const auto found = list->findItems(text, Qt::MatchExactly);
  ASSERT_FALSE(found.isEmpty()) << text.toStdString();
  list->scrollToItem(found.front());
  const QPoint at = list->visualItemRect(found.front()).center();
  if (twice)
    double_click(list->viewport(), at);
  else
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

std::vector<std::string> Form1Test::entries() const {
  std::vector<std::string> out;
  for (int i = 0; i < List1()->count(); ++i) out.push_back(List1()->item(i)->text().toStdString());
  return out;
}

// Lists enabled controls in a fixed order: buttons first, then menu commands, then browser
// controls.
std::vector<std::string> Form1Test::enabled_commands() const {
  std::vector<std::string> out;
  for (const char* name : {"Command1", "Command2", "Command3"})
    if (button(name)->isEnabled()) out.push_back(name);
  for (const char* name :
       {"menu_light_flame_add", "menu_light_flame_delete", "menu_light_flame_image",
        "menu_sky_flat_make_median", "menu_sky_flat_make_average", "menu_sky_flat_image",
        "menu_file_save", "menu_file_end"})
    if (menu(name)->isEnabled()) out.push_back(name);
  for (const char* name : {"List1", "Text1", "File1", "Drive1", "Dir1"})
    if (child<QWidget>(name)->isEnabled()) out.push_back(name);
  return out;
}

}  // namespace skyflat::testing
