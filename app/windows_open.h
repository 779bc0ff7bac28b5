// Opening the main window. The windows are a module of their own
// (skyflat-windows.so), loaded only here: the command line then never
// loads Qt and the libraries under it, which would cost every command
// about 15 ms before it starts.
#pragma once

namespace skyflat {

// Loads the windows module and runs the main window; returns the exit
// status. A module that is missing or cannot be loaded is said on standard
// error, with where it was looked for, and gives 1.
int windows_open(int argc, char** argv);

}  // namespace skyflat
