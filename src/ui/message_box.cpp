/*
 * Makes every program message box with one look: the program title and a plain-text body, returned
 * owned by the caller.
 */
#include "ui/message_box.h"

#include "ui/app_title.h"

namespace skyflat {

std::unique_ptr<QMessageBox> make_message_box(const QString& text, bool with_cancel,
                                              QWidget* parent) {
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(QString::fromUtf8(app_title));
  box->setIcon(QMessageBox::NoIcon);
  box->setTextFormat(Qt::PlainText);
  box->setText(text);
  box->setStandardButtons(with_cancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
  box->setDefaultButton(QMessageBox::Ok);
  // Escape answers Cancel when it is offered, otherwise OK, so closing the box gives one of the
  // two answers.
  box->setEscapeButton(with_cancel ? QMessageBox::Cancel : QMessageBox::Ok);
  return box;
}

}  // namespace skyflat
