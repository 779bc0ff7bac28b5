// Dir1, the directory list: the chain of directories from the root down to
// the current path, then the subdirectories of the current path, each
// indented by its depth. A double click (or Enter) on an entry opens it.
#pragma once

#include <QListWidget>
#include <string>

namespace skyflat {

class DirectoryList : public QListWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  // The directory shown: absolute, ending in "/" only at the root.
  const std::string& path() const { return path_; }
  // Shows `dir` when it can be listed and entered, and then raises
  // changed() if the path is another than before. A directory that cannot
  // be read leaves the list as it was and gives false.
  bool set_path(const std::string& dir);
  // The entry that names `dir`, or nullptr.
  QListWidgetItem* item_for(const std::string& dir) const;

 signals:
  void changed();

 private:
  void fill();
  std::string path_;
};

}  // namespace skyflat
