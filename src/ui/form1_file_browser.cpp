// The file browser's handlers of Form1: the drive, directory and file lists
// kept in step, the file list's directory made current, and the light frame
// file name composed in Text1.
#include <filesystem>
#include <system_error>

#include "ui/directory_list.h"
#include "ui/directory_listing.h"
#include "ui/drive_list.h"
#include "ui/file_list.h"
#include "ui/form1.h"
#include "ui/path_text.h"

namespace skyflat {

void Form1::text1_set(const std::string& path) {
  text1_bytes_ = path;
  Text1->setText(path_text(path));
}

std::string Form1::text1_path() const {
  const QString shown = Text1->text();
  // Typed by the user: the text is all there is.
  if (shown != path_text(text1_bytes_)) return shown.toStdString();
  return text1_bytes_;
}

void Form1::file_name_set() {
  const std::string p = File1->path();
  // Linux has no drive letters: making p current is the whole change.
  std::error_code ec;
  std::filesystem::current_path(p, ec);
  text1_set(path_with_name(p, File1->file_name()));
}

void Form1::Drive1_Change() {
  if (run_in_progress()) return;
  // A volume that cannot be read leaves the browser where it was.
  if (!Dir1->set_path(Drive1->drive())) {
    Drive1->show_drive_of(Dir1->path());
    return;
  }
  File1->set_path(Dir1->path());
  file_name_set();
}

void Form1::Dir1_Change() {
  File1->set_path(Dir1->path());
  file_name_set();
  Drive1->show_drive_of(Dir1->path());
}

void Form1::File1_Click() {
  if (run_in_progress()) return;
  file_name_set();
}

void Form1::File1_DblClick() {
  if (run_in_progress()) return;
  text1_set(File1->file_name());
  Command1_Click();
}

}  // namespace skyflat
