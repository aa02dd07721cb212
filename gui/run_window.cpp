/*
 * Brings up the graphical front end and runs it to completion. RunWindow checks for a display,
 * creates the QApplication, then sets its identity and translations before the main window exists.
 * The application, translator, services and window are its locals, so they are destroyed in
 * reverse order once the event loop ends.
 */
#include "gui/run_window.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "gui/main_window.h"
#include "gui/ui_services.h"

namespace orvell::app {

bool HaveDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

void SetUpApplication() {
  QApplication::setApplicationName(QStringLiteral("orvell-convert"));
  QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
  QApplication::setWindowIcon(ApplicationIcon());
}

bool LoadQtTranslations(QTranslator& translator, const QLocale& locale) {
  // qt_<lang>.qm (from qt6-translations-l10n) pulls in qtbase_<lang>.qm.
  return translator.load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

int RunWindow(int& argc, char** argv) {
  // Tested before QApplication is constructed, because Qt aborts the process when no platform
  // plugin can start.
  if (!HaveDisplay()) {
    std::fputs(
        "orvell-convert: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
        "set).\n"
        "The same import runs from the command line; see: orvell-convert --help\n",
        stderr);
    return 2;
  }
  QApplication application(argc, argv);
  SetUpApplication();
  QTranslator qt_texts;
  if (LoadQtTranslations(qt_texts, QLocale())) QCoreApplication::installTranslator(&qt_texts);
  // Declared ahead of the window so that it is destroyed after it.
  DialogServices services;
  MainWindow form(services);
  form.show();
  return QApplication::exec();
}

}  // namespace orvell::app
