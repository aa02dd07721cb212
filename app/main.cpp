// orvell-convert: without arguments the window, otherwise the command line
// (list, convert, inspect).
#include <unistd.h>

#include <iostream>

#include "app/cli_commands.h"

#ifdef ORVELL_WITH_WINDOW
// The window library (target orvell_window), when it is part of the build.
#include "app/gui/run_window.h"
#endif

int main(int argc, char** argv) {
  orvell::app::CliStreams io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
  if (argc <= 1) {
#ifdef ORVELL_WITH_WINDOW
    return orvell::app::RunWindow(argc, argv);
#else
    const char* const help[] = {argv[0], "--help"};
    orvell::app::RunCommandLine(2, help, io);
    return 0;
#endif
  }
  return orvell::app::RunCommandLine(argc, argv, io);
}
