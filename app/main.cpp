// skyflat: with words after the program name it is the command line;
// without, it opens the main window. The window system is started only on
// that path, so the command line runs without a display.
#include "cli/cli_main.h"
#ifdef SKYFLAT_WITH_WINDOWS
#include "windows_open.h"
#endif

int main(int argc, char** argv) {
#ifdef SKYFLAT_WITH_WINDOWS
  if (argc <= 1) return skyflat::windows_open(argc, argv);
#endif
  return skyflat::cli_main(argc, argv);
}
