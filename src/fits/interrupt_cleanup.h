// Temporary files that SIGINT or SIGTERM must not leave behind: while one
// is registered, the signal removes it before the process ends as it would
// have without this (or before the handler that was there runs).
#pragma once

namespace skyflat {

// Registers the file `name` (at most 63 bytes, no slash) in the folder open
// as `dir_fd`. Returns the slot to release, or -1 when all slots are taken
// (the file is then not removed on a signal).
int interrupt_cleanup_register(int dir_fd, const char* name);

// Forgets a registered file (it has been renamed or removed); -1 is ignored.
void interrupt_cleanup_release(int slot);

}  // namespace skyflat
