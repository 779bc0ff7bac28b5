#include "ui/form3.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/twips.h"

namespace skyflat {

Form3::Form3(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setObjectName("Form3");
  setWindowTitle(QString());
  setFixedSize(twips_size(4665, 795));
  Label1 = new QLabel(this);
  Label1->setObjectName("Label1");
  Label1->setGeometry(twips_rect(120, 120, 4455, 495));
  Label1->setTextFormat(Qt::PlainText);
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // No title bar to move it by: it stands in the middle of the screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void Form3::set_text(const std::string& text) {
  text_ = QString::fromStdString(text);
  Label1->setText(Label1->fontMetrics().elidedText(text_, Qt::ElideMiddle, Label1->width()));
}

}  // namespace skyflat
