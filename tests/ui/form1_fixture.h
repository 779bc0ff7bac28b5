// The main window on the offscreen platform, in a temporary folder tree of
// generated frames, with window services whose message boxes the test
// answers and whose progress texts it sees.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "state/program_state.h"
#include "ui/directory_list.h"
#include "ui/drive_list.h"
#include "ui/file_list.h"
#include "ui/form1.h"
#include "ui/qt_window_services.h"

namespace skyflat::testing {

namespace fs = std::filesystem;

class TestServices : public QtWindowServices {
 public:
  std::vector<std::string> messages;
  std::vector<std::string> confirms;
  bool confirm_answer = true;
  std::vector<std::string> progress;
  std::vector<bool> busy;
  std::function<void(const std::string&)> on_progress;
  std::function<void(bool)> on_busy;  // may throw, as a failing command would

  void message_box(const std::string& text) override { messages.push_back(text); }
  bool confirm_box(const std::string& text) override {
    confirms.push_back(text);
    return confirm_answer;
  }
  void busy_pointer(bool on) override {
    busy.push_back(on);
    QtWindowServices::busy_pointer(on);
    if (on_busy) on_busy(on);
  }
  // A failed Make's box: its text joins the messages, its details are kept.
  std::vector<std::string> details;
  void box_shown(QMessageBox& box) override {
    messages.push_back(box.text().toStdString());
    details.push_back(box.detailedText().toStdString());
  }
  void progress_text(const std::string& text) override {
    QtWindowServices::progress_text(text);
    progress.push_back(text);
    if (on_progress) on_progress(text);
  }
};

// The folder tree, made once: frames/ (five 64 x 48 frames), small/ (one
// 40 x 30 frame), rules/ (empty files whose names exercise the list's rules).
struct FrameTree {
  fs::path root;
  fs::path frames;
  fs::path small;
  fs::path rules;
};

const FrameTree& frame_tree();

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window's controls, found by their names.
  QListWidget* List1() const { return child<QListWidget>("List1"); }
  QLineEdit* Text1() const { return child<QLineEdit>("Text1"); }
  QLineEdit* Text2() const { return child<QLineEdit>("Text2"); }
  FileList* File1() const { return child<FileList>("File1"); }
  DirectoryList* Dir1() const { return child<DirectoryList>("Dir1"); }
  DriveList* Drive1() const { return child<DriveList>("Drive1"); }
  QPushButton* button(const char* name) const { return child<QPushButton>(name); }
  QAction* menu(const char* name) const { return child<QAction>(name); }

  void click(const char* button_name) { QTest::mouseClick(button(button_name), Qt::LeftButton); }
  // A double click on the directory list's entry for `dir`.
  void open_directory(const fs::path& dir);
  // A click (or double click) on the entry `text` of a list.
  void click_entry(QListWidget* list, const QString& text, bool twice = false);
  std::vector<std::string> entries() const;
  // The names of the buttons, menu commands and browser controls that can
  // be used now, in a fixed order.
  std::vector<std::string> enabled_commands() const;
  void set_text1(const std::string& text) { Text1()->setText(QString::fromStdString(text)); }
  std::string text1() const { return Text1()->text().toStdString(); }

  template <typename T>
  T* child(const char* name) const {
    T* found = form_->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  fs::path start_directory_;
  std::unique_ptr<ProgramState> state_;
  TestServices services_;
  std::unique_ptr<Form1> form_;
};

std::string current_dir();
void double_click(QWidget* widget, QPoint at);
// Runs the application's event loop until the program ends it: 0, or 7
// when it is still running after five seconds.
int event_loop_result();

}  // namespace skyflat::testing
