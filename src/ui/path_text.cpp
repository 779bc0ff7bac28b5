/*
 * Turns raw path bytes into display text, decoding each well-formed UTF-8 sequence and showing any
 * stray byte as its Latin-1 character, and keeps the bytes in list entries so that paths come back
 * unchanged.
 */
#include "ui/path_text.h"

#include <QByteArray>

namespace skyflat {

namespace {

// The length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t utf8_length(const std::string& s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  unsigned lowest = 0;
  // 0xC0 and 0xC1 are left out, since they could only start overlong two-byte forms.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
    lowest = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    lowest = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    lowest = 0x10000;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  // 0x7F >> n keeps the lead byte's payload bits: 5 for n = 2, 4 for 3, 3 for 4.
  unsigned code = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i + k) & 0x3F);
  }
  // Rejects overlong forms, values past the last code point, and surrogates; E0 80 80, for
  // example, decodes to 0 and fails.
  if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

QString path_text(const std::string& bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (std::size_t i = 0; i < bytes.size();) {
    if (const std::size_t n = utf8_length(bytes, i); n > 0) {
      text += QString::fromUtf8(bytes.data() + i, static_cast<qsizetype>(n));
      i += n;
    } else {
      // A lone 0xE9 becomes U+00E9.
      text += QChar(static_cast<unsigned char>(bytes[i]));
      ++i;
    }
  }
  return text;
}

void item_path_set(QListWidgetItem* item, const std::string& bytes) {
  item->setText(path_text(bytes));
  item->setData(path_bytes_role, QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string item_path(const QListWidgetItem* item) {
  const QVariant kept = item->data(path_bytes_role);
  if (kept.isValid()) {
    const QByteArray b = kept.toByteArray();
    return std::string(b.constData(), static_cast<std::size_t>(b.size()));
  }
  return item->text().toStdString();
}

}  // namespace skyflat
