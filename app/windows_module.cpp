// The windows module's one entry, which the program looks up by name when
// it opens the main window.
#include "ui/window_main.h"

extern "C" __attribute__((visibility("default"))) int skyflat_windows_main(int argc, char** argv) {
  return skyflat::ui_main(argc, argv);
}
