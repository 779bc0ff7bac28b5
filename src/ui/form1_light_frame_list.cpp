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

namespace skyflat {

void Form1::show_count() {
  Text2->setText(QString::number(List1->count()));
  update_commands();
}

void Form1::add_entry(const QString& text) {
  List1->addItem(text);
  List1->item(List1->count() - 1)->setToolTip(whole_path(text));
}

std::vector<std::string> Form1::list_entries() const {
  std::vector<std::string> entries;
  entries.reserve(static_cast<std::size_t>(List1->count()));
  for (int i = 0; i < List1->count(); ++i) entries.push_back(List1->item(i)->text().toStdString());
  return entries;
}

void Form1::Command1_Click() {
  if (run_in_progress()) return;
  const std::string t = Text1->text().toStdString();
  if (t.empty() || !light_frame_name_test(t)) return;
  if (List1->count() >= light_frame_list_capacity) {
    services_.message_box(light_frame_list_full_text);
    return;
  }
  add_entry(Text1->text());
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
  Text1->clear();
}

void Form1::Command3_Click() {
  if (run_in_progress()) return;
  const std::string dir = auto_add_directory(Text1->text().toStdString(), File1->path());
  // Checked before each entry, so the list never exceeds its capacity.
  const int room = light_frame_list_capacity - List1->count();
  for (const auto& entry : auto_add_entries(dir, room)) {
    add_entry(QString::fromStdString(entry));
    show_count();
  }
}

void Form1::List1_Click() {
  const auto selected = List1->selectedItems();
  if (!selected.isEmpty()) Text1->setText(selected.front()->text());
}

void Form1::List1_DblClick() {
  if (run_in_progress()) return;
  List1_Click();
  Command2_Click();
}

void Form1::menu_light_flame_add_Click() { Command1_Click(); }

void Form1::menu_light_flame_delete_Click() { Command2_Click(); }

}  // namespace skyflat
