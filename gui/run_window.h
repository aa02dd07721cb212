// The window as the program's front end: `orvell-convert` with no arguments.
#pragma once

class QLocale;
class QTranslator;

namespace orvell::app {

// The application's name, its desktop file name (the desktop entry's id)
// and its window icon. Needs the QApplication.
void SetUpApplication();

// Loads Qt's own translations (buttons of the dialogs and message boxes,
// context menus) for `locale` into `translator`; false when none is
// installed for it (qt6-translations-l10n).
bool LoadQtTranslations(QTranslator& translator, const QLocale& locale);

// True when a window can be shown: a display (DISPLAY or WAYLAND_DISPLAY) is
// set, or QT_QPA_PLATFORM names a platform explicitly.
bool HaveDisplay();

// Opens the main window and runs the event loop until it is closed; returns
// the process exit code. Without a display it prints where to turn instead
// (the command line) to stderr and returns 2.
int RunWindow(int& argc, char** argv);

}  // namespace orvell::app
