// Form2, the image window: one image (a light frame or the flat) as a grey
// picture, one screen pixel per image pixel, sized to the image.
#pragma once

#include <QImage>
#include <QWidget>

#include "state/program_state.h"

namespace skyflat {

class Form2 : public QWidget {
  Q_OBJECT

 public:
  // Loads the window: caption, picture and size come from the state as it
  // is now (file_name, display_image at the size of the image frame_index
  // selects, display_low, display_range). A fresh window is made for every
  // image shown.
  explicit Form2(const ProgramState& state, QWidget* parent = nullptr);

  // The drawn picture: naxis1 x naxis2 grey pixels, (0, 0) top left; null
  // when the state held no image size.
  const QImage& picture() const;

 private:
  void Form_Load(const ProgramState& state);

  QImage picture_;             // kept, so that the picture box repaints from it
  QWidget* Picture1 = nullptr;  // the picture box; shows picture_ at 0, 0
};

}  // namespace skyflat
