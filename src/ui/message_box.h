// The program's message boxes: OK only, or OK and Cancel; no icon; the
// application's title; the text shown as it is (no markup).
#pragma once

#include <QMessageBox>
#include <QString>
#include <memory>

namespace skyflat {

std::unique_ptr<QMessageBox> make_message_box(const QString& text, bool with_cancel,
                                              QWidget* parent);

}  // namespace skyflat
