#include "ui/form2.h"

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>

#include "ui/form2_size.h"
#include "ui/grey_image.h"
#include "ui/path_text.h"

namespace skyflat {

namespace {

// The busy pointer for the lifetime of the guard.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

// The picture box: cleared to its background, with the window's kept
// picture at its top left corner. It never draws itself, so the picture
// repaints whenever the window system asks, also when it was drawn while
// the window was still hidden.
class PictureBox : public QWidget {
 public:
  PictureBox(const QImage& picture, QWidget* parent) : QWidget(parent), picture_(picture) {
    setAutoFillBackground(true);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setClipRegion(event->region());
    painter.drawImage(0, 0, picture_);
  }

 private:
  const QImage& picture_;
};

}  // namespace

Form2::Form2(const ProgramState& state, QWidget* parent) : QWidget(parent) {
  setObjectName("Form2");
  setWindowFlag(Qt::Window);  // a window of its own, also when given a parent
  Picture1 = new PictureBox(picture_, this);
  Picture1->setObjectName("Picture1");
  Picture1->setGeometry(0, 0, picture1_width_twips / twips_per_pixel,
                        picture1_height_twips / twips_per_pixel);
  resize(static_cast<int>(form2_design_width_twips) / twips_per_pixel,
         static_cast<int>(form2_design_height_twips) / twips_per_pixel);
  Form_Load(state);
}

const QImage& Form2::picture() const { return picture_; }

void Form2::Form_Load(const ProgramState& state) {
  setWindowTitle(path_text(state.file_name));
  WaitCursor busy;
  picture_ = grey_image(state);  // replaces (clears) whatever was drawn
  Picture1->update();

  // The two-step formula gives the window's outer size, border and caption
  // bar included. Qt sizes the client area and the window manager adds a
  // frame whose size is unknown until the window is shown (and is none at
  // all on some platforms), so the outer size is taken as the client size.
  // The formula grows faster than the image (about 1.025 pixels across and
  // 1.076 down per image pixel), so the whole image is always in view, with
  // a strip of the cleared picture box to the right and below it, as the
  // designed window shows.
  const ImageView shown = displayed_image(state);
  const PixelSize size = form2_window_size(shown.width, shown.height);
  resize(size.width, size.height);
}

}  // namespace skyflat
