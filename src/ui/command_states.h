// Which of the main window's commands can be used, decided in one place from
// what the program holds: entries in the list, a selected entry, a flat, and
// whether a combination is running.
#pragma once

namespace skyflat {

struct WindowFacts {
  bool list_empty = true;
  bool entry_selected = false;
  bool flat_made = false;
  bool run_in_progress = false;
};

struct CommandStates {
  bool add = false;          // Add, File1's double click
  bool auto_add = false;
  bool remove = false;       // Delete, the double click on an entry
  bool frame_image = false;  // Light Frame > Image
  bool make = false;         // Processing > Make > Median / Average
  bool flat_image = false;   // Processing > Image
  bool save = false;         // File > Save
  bool end = false;          // File > End
  bool browse = false;       // drive, directory and file lists, file name, list selection
};

// During a run nothing that would change the list, the state, the folder or
// the program's life can be used; the window only shows the run's progress.
CommandStates command_states(const WindowFacts& facts);

}  // namespace skyflat
