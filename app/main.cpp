// orvell-convert: without a command the window, otherwise the command line
// (list, convert, inspect). Global options (--codepage) apply to both.
#include <unistd.h>

#include <iostream>

#include "app/cli_commands.h"
#include "app/cli_i18n.h"

#ifdef ORVELL_WITH_WINDOW
// The window library (target orvell_window), when it is part of the build.
#include "app/gui/run_window.h"
#endif

int main(int argc, char** argv) {
  orvell::app::SetUpTranslations(orvell::app::LocaleDirBesideProgram());
  orvell::app::CliStreams io{std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1};
#ifdef ORVELL_WITH_WINDOW
  // Qt reads the program's name from the arguments; the options are ours.
  int window_argc = 1;
  const orvell::app::CliRun window = [&] { return orvell::app::RunWindow(window_argc, argv); };
  return orvell::app::RunCommandLine(argc, argv, io, window);
#else
  if (argc <= 1) {
    const char* const help[] = {argv[0], "--help"};
    orvell::app::RunCommandLine(2, help, io);
    return 0;
  }
  return orvell::app::RunCommandLine(argc, argv, io);
#endif
}
