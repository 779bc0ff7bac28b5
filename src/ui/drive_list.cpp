/*
 * Keeps the offered mount points beside the combo box's items, so the chosen index maps back to a
 * mount point. It raises changed() only for choices the user makes, because every change the
 * program makes blocks the signal.
 */
#include "ui/drive_list.h"

#include <QSignalBlocker>

#include "ui/volumes.h"

namespace skyflat {

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  // Choosing the volume already shown changes nothing; the program's own
  // changes of the shown volume block the signal.
  connect(this, &QComboBox::currentIndexChanged, this, [this](int) { emit changed(); });
}

void DriveList::set_volumes(const std::vector<std::string>& volumes) {
  // currentIndexChanged is blocked while the items are replaced, so a refill never looks like a
  // user choice.
  const QSignalBlocker blocker(this);
  volumes_ = volumes;
  clear();
  for (const auto& v : volumes_) addItem(QString::fromStdString(v));
}

std::string DriveList::drive() const {
  const int i = currentIndex();
  // An index outside the stored volumes, such as -1 when nothing is chosen, falls back to the
  // root.
  return i >= 0 && i < static_cast<int>(volumes_.size()) ? volumes_[static_cast<std::size_t>(i)]
                                                          : std::string("/");
}

void DriveList::show_drive_of(const std::string& path) {
  // When the volume found is not among those offered, the shown entry stays as it was.
  const std::string v = volume_of(path, volumes_);
  for (std::size_t i = 0; i < volumes_.size(); ++i)
    if (volumes_[i] == v) {
      const QSignalBlocker blocker(this);
      setCurrentIndex(static_cast<int>(i));
      return;
    }
}

}  // namespace skyflat
