/*
 * Starts the window front end: the environment is checked before any Qt object exists, then the
 * event loop runs until its exit code is returned.
 */
#include "app/gui/run_window.h"

#include <QApplication>
#include <cstdio>

#include "app/gui/main_window.h"
#include "app/gui/ui_services.h"

namespace orvell::app {

// A variable set to an empty string counts as unset.
bool HaveDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int RunWindow(int& argc, char** argv) {
  if (!HaveDisplay()) {
    std::fputs(
        "orvell-convert: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set).\n"
        "The same import runs from the command line; see: orvell-convert --help\n",
        stderr);
    return 2;
  }
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("orvell-convert"));
  // Declared before the form that receives it, so it is destroyed after the form.
  DialogServices services;
  TForm1 form(services);
  form.show();
  return QApplication::exec();
}

}  // namespace orvell::app
