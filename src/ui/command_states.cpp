#include "ui/command_states.h"

namespace skyflat {

CommandStates command_states(const WindowFacts& facts) {
  if (facts.run_in_progress) return {};
  CommandStates s;
  s.add = true;  // a full list still answers Add with its message
  s.auto_add = true;
  s.remove = facts.entry_selected;
  s.frame_image = true;
  s.make = !facts.list_empty;
  s.flat_image = facts.flat_made;
  s.save = facts.flat_made;
  s.end = true;
  s.browse = true;
  return s;
}

}  // namespace skyflat
