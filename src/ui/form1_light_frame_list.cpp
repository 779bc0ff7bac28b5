// The light frame list's handlers of Form1: Add, Delete, auto add, and the
// selection and double click on an entry. Text2 shows the number of
// entries after every change, and the commands follow it.
#include <QSignalBlocker>

#include "ui/auto_add.h"
#include "ui/file_list.h"
#include "ui/form1.h"
#include "ui/light_frame_list_capacity.h"
#include "ui/light_frame_names.h"
#include "ui/whole_path.h"
#include "ui/path_text.h"

namespace skyflat {

void Form1::show_count() {
  Text2->setText(QString::number(List1->count()));
  update_commands();
}

void Form1::add_entry(const std::string& path) {
  auto* item = new QListWidgetItem(List1);
  item_path_set(item, path);
  item->setToolTip(whole_path(path));
}

std::vector<std::string> Form1::list_entries() const {
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(List1->count()));
  for (int i = 0; i < List1->count(); ++i) entries.push_back(item_path(List1->item(i)));
  return entries;
}

void Form1::Command1_Click() {
  if (run_in_progress()) return;
  const std::string t = text1_path();
  if (t.empty() || !light_frame_name_test(t)) return;
  if (List1->count() >= light_frame_list_capacity) {
    services_.message_box(light_frame_list_full_text);
    return;
  }
  add_entry(t);
  show_count();
}

// Removes the selected entry whatever its name: the name test decides what
// enters the list, not what may leave it.
void Form1::Command2_Click() {
  if (run_in_progress()) return;
  const auto selected = List1->selectedItems();
  if (selected.isEmpty()) return;
  const int row = List1->row(selected.front());
  {
    // Removing an entry must not select another one behind the user's back.
    const QSignalBlocker blocker(List1);
    delete List1->takeItem(row);
    List1->clearSelection();
    List1->setCurrentRow(-1);
  }
  show_count();
  text1_set("");
}

void Form1::Command3_Click() {
  if (run_in_progress()) return;
  const std::string dir = auto_add_directory(text1_path(), File1->path());
  // Checked before each entry, so the list never exceeds its capacity.
  const int room = light_frame_list_capacity - List1->count();
  for (const auto& entry : auto_add_entries(dir, room)) {
    add_entry(entry);
    show_count();
  }
}

void Form1::List1_Click() {
  const auto selected = List1->selectedItems();
  if (!selected.isEmpty()) text1_set(item_path(selected.front()));
}

void Form1::List1_DblClick() {
  if (run_in_progress()) return;
  List1_Click();
  Command2_Click();
}

void Form1::menu_light_flame_add_Click() { Command1_Click(); }

void Form1::menu_light_flame_delete_Click() { Command2_Click(); }

}  // namespace skyflat
