// The window as the program's front end: `orvell-convert` with no arguments.
#pragma once

namespace orvell::app {

// True when a window can be shown: a display (DISPLAY or WAYLAND_DISPLAY) is
// set, or QT_QPA_PLATFORM names a platform explicitly.
bool HaveDisplay();

// Opens the main window and runs the event loop until it is closed; returns
// the process exit code. Without a display it prints where to turn instead
// (the command line) to stderr and returns 2.
int RunWindow(int& argc, char** argv);

}  // namespace orvell::app
