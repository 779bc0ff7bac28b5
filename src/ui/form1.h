// Form1, the main window: the file browser, the light frame list with its
// buttons, and the menus that start the combination, the image commands
// and the saving of the flat. Every event reaches the handler named after
// its control and event.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/program_state.h"
#include "ui/qt_window_services.h"

class QAction;
class QCloseEvent;

namespace skyflat {

class DirectoryList;
class DriveList;
class FileList;
class Form2;
class Form3;

// average_mode's values.
inline constexpr std::int16_t median_mode = 0;
inline constexpr std::int16_t average_mode_on = 1;

class Form1 : public QMainWindow {
  Q_OBJECT

 public:
  // Loads the window (Form_Load) with the volumes this machine offers.
  Form1(ProgramState& state, QtWindowServices& services, QWidget* parent = nullptr);
  // The same with the drive list given, for tests.
  Form1(ProgramState& state, QtWindowServices& services, const std::vector<std::string>& volumes,
        QWidget* parent = nullptr);
  ~Form1() override;

  // Start and end.
  void Form_Load();
  void Form_Unload();
  void menu_file_end_Click();

  // File browser.
  void file_name_set();
  void Drive1_Change();
  void Dir1_Change();
  void File1_Click();
  void File1_DblClick();

  // Light frame list.
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void List1_Click();
  void List1_DblClick();
  void menu_light_flame_add_Click();
  void menu_light_flame_delete_Click();

  // Image commands.
  void menu_light_flame_image_Click();
  void menu_sky_flat_image_Click();

  // Processing and saving.
  void menu_sky_flat_make_median_Click();
  void menu_sky_flat_make_average_Click();
  void make_sky_flat();
  void menu_file_save_Click();

  // What a combination asks of the windows (through QtWindowServices).
  void run_windows_shown(bool running);
  void List1_select(int k);
  void progress_shown(const std::string& text);

  // Enables the commands that can be used now, and only those; called
  // after every change of the list, its selection, the flat or a run.
  void update_commands();

  // The image window now open, or nullptr; the progress window.
  Form2* image_window() const;
  Form3* progress_window() const { return form3_.get(); }
  // True once the program has ended (File > End or closing the window).
  bool ended() const { return ended_; }

  // 1: combine by average; 0: by median.
  std::int16_t average_mode = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void build_controls();
  void build_menus();
  void connect_events();
  void unload_image_window();
  void show_image_window();
  void end_program();
  void show_count();
  // Appends an entry, with its whole path as its tooltip.
  void add_entry(const std::string& path);
  std::vector<std::string> list_entries() const;
  // Text1 holds a path: its bytes are kept beside the text shown, and are
  // what the commands use as long as the user has not edited the text.
  void text1_set(const std::string& path);
  std::string text1_path() const;
  // True while a combination runs: commands then change nothing.
  bool run_in_progress() const { return state_.run_in_progress; }

  ProgramState& state_;
  QtWindowServices& services_;

  QListWidget* List1 = nullptr;
  QLineEdit* Text1 = nullptr;
  FileList* File1 = nullptr;
  QPushButton* Command1 = nullptr;
  QPushButton* Command2 = nullptr;
  DriveList* Drive1 = nullptr;
  DirectoryList* Dir1 = nullptr;
  QLineEdit* Text2 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* Command3 = nullptr;

  QAction* menu_file_save = nullptr;
  QAction* menu_file_end = nullptr;
  QAction* menu_light_flame_add = nullptr;
  QAction* menu_light_flame_delete = nullptr;
  QAction* menu_light_flame_image = nullptr;
  QAction* menu_sky_flat_make_median = nullptr;
  QAction* menu_sky_flat_make_average = nullptr;
  QAction* menu_sky_flat_image = nullptr;

  QPointer<Form2> form2_;
  // Where the last image window stood, so that the next one opens there.
  std::optional<QPoint> image_window_corner_;
  // True from the run's start until its windows are back.
  bool run_shown_ = false;
  std::unique_ptr<Form3> form3_;
  std::string text1_bytes_;
  bool ended_ = false;
  bool end_after_run_ = false;
};

}  // namespace skyflat
