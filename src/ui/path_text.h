// File names as the file system gives them (bytes, not always UTF-8) and as
// the windows show them (text). A name travels as its bytes, kept beside
// its text, and becomes text only to be shown: text turned back into bytes
// would not give a name that is not UTF-8 (caf\xe9.fit) back.
#pragma once

#include <QListWidgetItem>
#include <QString>
#include <string>

namespace skyflat {

// The role under which a list entry keeps the bytes of its path.
inline constexpr int path_bytes_role = Qt::UserRole + 8;

// The text shown for `bytes`: each UTF-8 sequence as its character, any
// other byte as the Latin-1 character of its value (an old camera's "é").
QString path_text(const std::string& bytes);

// Gives the entry the bytes of a path and shows it as path_text.
void item_path_set(QListWidgetItem* item, const std::string& bytes);

// The bytes kept by item_path_set; for an entry without them, its text in
// UTF-8.
std::string item_path(const QListWidgetItem* item);

}  // namespace skyflat
