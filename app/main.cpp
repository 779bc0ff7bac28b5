// skyflat: with words after the program name it is the command line;
// without, it opens the main window.
#include "cli/cli_main.h"

int main(int argc, char** argv) { return skyflat::cli_main(argc, argv); }
