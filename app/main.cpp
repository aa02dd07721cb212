// orvell-convert: without a command the window, otherwise the command line
// (list, convert, inspect). Global options (--codepage) apply to both.
#include <iostream>

#include "cli/commands.h"
#include "cli/display.h"
#include "cli/i18n.h"
#include "cli/library_folders.h"
#include "cli/output.h"
#include "platform/console.h"

#ifdef ORVELL_WITH_WINDOW
// The window library (target orvell_window), when it is part of the build.
#include "gui/run_window.h"
#endif

int main(int argc, char** argv) {
  orvell::app::SetUpTranslations(orvell::app::LocaleDirBesideProgram());
  // A reader that goes away (`| head`) makes a write fail with EPIPE rather
  // than kill the program in the middle of a book: `convert` then stops after
  // the chapter in progress, and the program ends quietly.
  orvell::IgnoreBrokenPipe();
  orvell::app::FdOutputBuffer out_buffer(orvell::kStandardOutputFd);
  std::ostream out(&out_buffer);
  orvell::app::CliStreams io{out, std::cerr, orvell::StandardErrorIsTerminal()};
#ifdef ORVELL_WITH_WINDOW
  // Qt reads the program's name from the arguments; the options are ours.
  int window_argc = 1;
  const orvell::app::CliRun window = [&] {
    // An unset or unreachable display (a stale SSH session) is told here:
    // the toolkit would abort.
    if (!orvell::app::DisplayReachable()) {
      orvell::app::PrintError(io.err,
                              orvell::app::Tr("no display to open the window on (DISPLAY and "
                                              "WAYLAND_DISPLAY are unset or cannot be reached).\n"
                                              "The same import runs from the command line; see: "
                                              "orvell-convert --help"));
      return orvell::app::kExitUsage;
    }
    return orvell::app::RunWindow(window_argc, argv);
  };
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
