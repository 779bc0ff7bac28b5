/*
 * Shows the directory list as one flat list. It holds the chain of directories from the root to
 * the current path with open-folder pictures, then the current path's subdirectories with closed
 * ones, each drawn indented by a depth stored on its item. Each item keeps its full path as bytes
 * under path_bytes_role, which item_for compares against. Activating an item calls set_path, which
 * normalises and checks the path, refills the list and signals a change only when the path
 * differs.
 */
#include "ui/directory_list.h"

#include <QSignalBlocker>
#include <QStyle>
#include <QStyledItemDelegate>

#include "ui/directory_listing.h"
#include "ui/path_text.h"

namespace skyflat {

namespace {

// Role under which each item keeps its depth: the root at 0, its children at 1, and so on.
constexpr int depth_role = Qt::UserRole + 1;
constexpr int indent_pixels = 8;

// Draws each entry, folder picture and name, indented by its depth.
class IndentDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem indented = option;
    // Moves only the left edge, so the picture and the text shift right by the indent: depth 3
    // moves them 24 pixels.
    indented.rect.adjust(indent(index), 0, 0, 0);
    QStyledItemDelegate::paint(painter, indented, index);
  }
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Widens the size hint by the same indent, so a deep entry's name is not clipped.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(indent(index), 0);
  }

 private:
  static int indent(const QModelIndex& index) {
    return index.data(depth_role).toInt() * indent_pixels;
  }
};

QString shown_name(const std::string& path) {
  if (path == "/") return QStringLiteral("/");
  // Takes only the last component, so "/home/user" shows as "user". The root has nothing after its
  // slash, so it is named directly.
  return path_text(path.substr(path.rfind('/') + 1));
}
}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent), path_("/") {
  setItemDelegate(new IndentDelegate(this));
  connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    set_path(item_path(item));
  });
}

bool DirectoryList::set_path(const std::string& dir) {
  // Relative paths become absolute and trailing slashes are dropped, so "/home/user/" and
  // "/home/user" compare equal to path_.
  const std::string p = directory_path_normal(dir);
  if (!directory_usable(p)) return false;
  // Compared before path_ is overwritten. The list is refilled even when the path is unchanged, so
  // reopening the same directory picks up new subdirectories without raising changed().
  const bool other = p != path_;
  path_ = p;
  fill();
  if (other) emit changed();
  return true;
}

QListWidgetItem* DirectoryList::item_for(const std::string& dir) const {
  // A linear search by exact path bytes, so `dir` must be in the normalised form that fill stores.
  for (int i = 0; i < count(); ++i)
    if (item_path(item(i)) == dir) return item(i);
  return nullptr;
}

void DirectoryList::fill() {
  // Signals stay blocked while the list is cleared and rebuilt, so the selection changes made here
  // reach no listener.
  const QSignalBlocker blocker(this);
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const auto add = [&](const std::string& full, int depth, const QIcon& icon) {
    auto* item = new QListWidgetItem(icon, shown_name(full), this);
    item->setData(path_bytes_role, QByteArray(full.data(), static_cast<qsizetype>(full.size())));
    item->setData(depth_role, depth);
  };
  const auto chain = directory_chain(path_);
  // Chain entry i sits at depth i. The subdirectories all take the next depth below the current
  // path, which is the chain's last entry.
  for (std::size_t i = 0; i < chain.size(); ++i) add(chain[i], static_cast<int>(i), open_icon);
  for (const auto& name : subdirectory_names(path_))
    add(path_with_name(path_, name), static_cast<int>(chain.size()), closed_icon);
  // The current directory is the selected entry, as the user last opened it.
  setCurrentRow(static_cast<int>(chain.size()) - 1);
}

}  // namespace skyflat
