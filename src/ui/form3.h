// Form3, the progress window of a combination: no title bar, one label that
// shows the step under way.
#pragma once

#include <QLabel>
#include <QWidget>
#include <string>

namespace skyflat {

class Form3 : public QWidget {
  Q_OBJECT

 public:
  explicit Form3(QWidget* parent = nullptr);

  // Shows `text`; a text wider than the label (a long path) is shown with
  // its middle elided, so that both its start and the file name show.
  void set_text(const std::string& text);
  // The text last set, in full.
  const QString& text() const { return text_; }

 private:
  QLabel* Label1 = nullptr;
  QString text_;
};

}  // namespace skyflat
