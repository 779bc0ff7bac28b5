/*
 * Lists a directory's FITS files by name, storing each name on its item through item_path_set. It
 * turns selection changes and double clicks into the list's own signals.
 */
#include "ui/file_list.h"

#include <QSignalBlocker>

#include "ui/directory_listing.h"
#include "ui/path_text.h"

namespace skyflat {

FileList::FileList(QWidget* parent) : QListWidget(parent), path_("/") {
  setUniformItemSizes(true);
  connect(this, &QListWidget::itemSelectionChanged, this, [this] {
    // Selection changes also fire when the selection is cleared; only a change that leaves a file
    // selected is reported.
    if (!file_name().empty()) emit clicked();
  });
  connect(this, &QListWidget::itemDoubleClicked, this, [this] { emit double_clicked(); });
}

void FileList::set_path(const std::string& dir) {
  const QSignalBlocker blocker(this);
  path_ = dir;
  clear();
  for (const auto& name : plain_file_names(dir))
    if (fits_pattern_match(name)) item_path_set(new QListWidgetItem(this), name);
  // Row -1 clears the current item, and because signals are blocked, no clicked() follows.
  setCurrentRow(-1);
}

std::string FileList::file_name() const {
  const auto selected = selectedItems();
  return selected.isEmpty() ? std::string() : item_path(selected.front());
}

}  // namespace skyflat
