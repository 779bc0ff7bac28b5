// The program with its windows: the main window, until the user ends it.
#pragma once

namespace skyflat {

int ui_main(int argc, char** argv);

}  // namespace skyflat
