// File1, the file list: the plain, non-hidden files of one directory that
// match "*.fit;*.fts;*.fits", letter case ignored, sorted by name.
#pragma once

#include <QListWidget>
#include <string>

namespace skyflat {

class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  // The directory listed, in the form of the directory list's path.
  const std::string& path() const { return path_; }
  // Lists `dir` afresh; afterwards no file is selected.
  void set_path(const std::string& dir);
  // The selected file's name without its directory; empty when none is.
  std::string file_name() const;

 signals:
  // A file became selected (by mouse or keyboard).
  void clicked();
  void double_clicked();

 private:
  std::string path_;
};

}  // namespace skyflat
