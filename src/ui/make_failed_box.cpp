/*
 * Builds the message for a failed Make: the first reasons up to a cap, a count of the rest, then
 * the closing line, in a box that carries the full list as details only when the cap cut some off.
 */
#include "ui/make_failed_box.h"

#include <QStringList>
#include <algorithm>

#include "ui/message_box.h"

namespace skyflat {

QString make_failed_text(const std::vector<Failure>& failures) {
  QStringList lines;
  const std::size_t shown =
      std::min(failures.size(), static_cast<std::size_t>(failed_box_reasons_shown));
  for (std::size_t k = 0; k < shown; ++k) lines << QString::fromStdString(failures[k].text());
  // With 11 failures, 8 are listed and this line says 3 more.
  if (const std::size_t more = failures.size() - shown; more > 0)
    lines << QStringLiteral("... and %1 more (Show Details... lists them all).").arg(more);
  lines << QString::fromUtf8(no_flat_made_text);
  return lines.join('\n');
}

std::unique_ptr<QMessageBox> make_failed_box(const std::vector<Failure>& failures, QWidget* parent) {
  auto box = make_message_box(make_failed_text(failures), false, parent);
  if (failures.size() > static_cast<std::size_t>(failed_box_reasons_shown))
    box->setDetailedText(QString::fromStdString(failures_text(failures)));
  return box;
}

}  // namespace skyflat
