// Drive1, the drive list on Linux: the root "/" and the mounted volumes a
// user would browse, by mount point.
#pragma once

#include <QComboBox>
#include <string>
#include <vector>

namespace skyflat {

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  explicit DriveList(QWidget* parent = nullptr);

  // Offers these volumes (mount points), "/" first.
  void set_volumes(const std::vector<std::string>& volumes);
  // The chosen volume's mount point.
  std::string drive() const;
  // Shows the volume that holds `path`, without a change event.
  void show_drive_of(const std::string& path);

 signals:
  // The user chose another volume.
  void changed();

 private:
  std::vector<std::string> volumes_;
};

}  // namespace skyflat
