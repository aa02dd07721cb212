// The tool's one window: the two folder choices, the book list with a check
// box per book, the start button and the log pane.
//
// TForm1 owns the window's state (SourceDir, TargetDir, the source library
// connection used by the listing, the list and the log) for its whole life.
// Its handlers run on the GUI thread; the import runs inside StartImport and
// lets pending events through after every chapter and book, so the log grows
// and the progress bar moves while it works. While an import runs the buttons,
// the list and the select-all box are disabled: a second import or a new
// listing started from within the first would pull the shared state from
// under it. Closing the window during an import sets the import's stop
// request (ImportSettings::stop); the window closes once the import has
// ended, so that the book in progress can commit its catalog.
//
// When an import ends the progress bar shows its summary line (the one the
// command line prints), the books that failed or were not found are marked in
// the list (colour and a tooltip with the reason; the entry's text stays) and
// a message box counts them. The list's context menu checks only those books;
// the select-all box follows the entries (checked when every entry is). The
// log pane is read-only; its context menu copies, selects all and saves the
// log as UTF-8 text. Both pickers open, when their folder is empty, at the
// folder chosen last time (kept with QSettings, see
// OpenSettings).
//
// Dialogs and message boxes go through the UiServices handed in, which must
// outlive the window.
#pragma once

#include <QIcon>
#include <QSettings>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

#include "app/gui/ui_services.h"
#include "app/import_observer.h"
#include "app/source_library.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QListWidgetItem;

namespace orvell::app {

struct ImportSettings;
struct ImportSummary;

// The application's identity for the desktop: the id of its desktop entry
// and icon.
inline constexpr char kDesktopId[] = "io.github.orvell_convert.OrvellConvert";

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls and runs PresetFolders.
  explicit TForm1(UiServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Lists the books of SourceDir into book_list_ (see loadDir in the .cpp).
  void loadDir();

  // True while StartImport runs an import.
  bool importing() const { return importing_; }

  // The source reader's folder: empty at start; after a listing absolute with
  // one trailing separator.
  QString SourceDir;
  // The target reader's folder: empty at start; set by the target picker to
  // an absolute path with one trailing separator, cleared when it is
  // cancelled.
  QString TargetDir;
  // True when the last import marked this entry as failed or not found.
  static bool MarkedFailed(const QListWidgetItem& item);

  // Books an import converts at once (ImportSettings::jobs): 0, one per
  // core. Whatever the number, the log and the progress bar are written on
  // the window's thread, in list order.
  unsigned ImportJobs = 0;

 protected:
  // During an import: ignored, and the import is asked to stop (see above).
  void closeEvent(QCloseEvent* event) override;

 private:
  class ImportWindowObserver;

  // The window's controls by object name (the name the tests find them by),
  // with the member that holds each and the handler its signal runs:
  //
  //   object name        member                 handler
  //   Form1              (the window)           PresetFolders (at construction)
  //   Label1             title_label_
  //   Label2             source_step_label_
  //   Label3             target_step_label_
  //   Label4             start_step_label_
  //   Label5             log_label_
  //   CheckListBox1      book_list_             FollowEntries (itemChanged)
  //   Button1            source_button_         PickAndListSource
  //   Button3            help_button_           ShowHelp
  //   v5DirEdit          target_edit_
  //   lblb1              target_button_         PickAndShowTarget
  //   Button2            start_button_          StartImport
  //   logMemo            log_pane_
  //   chk1               select_all_box_        ApplySelectAll (toggled)
  //   importProgress     progress_bar_
  //   checkFailedAction  check_failed_action_   CheckOnlyFailedBooks
  //   copyLogAction      copy_log_action_       (log_pane_'s copy)
  //   selectLogAction    select_log_action_     (log_pane_'s selectAll)
  //   saveLogAction      save_log_action_       SaveLog

  // Empties SourceDir; shows the program's folder in target_edit_ when the
  // target reader's program lies in the working directory.
  void PresetFolders();
  // The source picker; a confirmed folder is listed (loadDir).
  void PickAndListSource();
  // The target picker; a confirmed folder becomes TargetDir and is shown in
  // target_edit_, a cancelled one clears TargetDir.
  void PickAndShowTarget();
  // Every entry takes the select-all box's state.
  void ApplySelectAll();
  // The message box that says where the source reader is usually installed.
  void ShowHelp();
  // The checks before an import, then the import of the checked entries.
  void StartImport();

  // The folder picker on `folder` with the dialog's settings: opens at the
  // folder when it exists, otherwise clears it first.
  // `key` names the folder chosen last time in the settings.
  bool SelectFolder(const QString& caption, const QString& key, QString& folder);
  // The source and target pickers, as the buttons and the start checks open
  // them; a confirmed target is made absolute with one trailing separator.
  bool PickSource(QString& folder);
  bool PickTarget(QString& folder);
  // The folder a picker opens at when its variable is empty: the one chosen
  // last time, when it still exists (empty otherwise).
  static QString LastFolder(const QString& key);
  static void RememberFolder(const QString& key, const QString& folder);
  // After the start checks: a source folder they asked for is listed (as
  // the source button does), a target folder is taken and shown (as the
  // target button does).
  void TakeAskedFolders(const ImportSettings& settings);
  // Runs a handler; an error that escapes it is shown in the error box.
  void Handle(const std::function<void()>& handler);
  void AppendLog(const QString& line);
  void SetImporting(bool importing);
  void ShowProgress(const ImportProgress& progress);
  // The summary in the progress bar and, when any book failed or was not
  // found, the message box that counts them.
  void ShowSummary(const ImportSummary& summary, double seconds);

  // Failed books: the result line of each checked entry, in list order.
  void ClearFailureMarks();
  void NoteResultLine(const QString& line);
  void CheckOnlyFailedBooks();
  // select_all_box_ shows whether every entry is checked, without firing
  // ApplySelectAll.
  void FollowEntries();

  void SaveLog();

  UiServices& services_;
  SourceLibrary library_;
  bool importing_ = false;
  // The running import's stop request; set by closing the window.
  std::atomic<bool> stop_import_{false};
  bool close_after_import_ = false;
  // The list rows of the running import's checked entries, and how many of
  // them have had their result line.
  std::vector<int> import_rows_;
  std::size_t results_seen_ = 0;

  QLabel* title_label_;
  QLabel* source_step_label_;
  QLabel* target_step_label_;
  QLabel* start_step_label_;
  QLabel* log_label_;
  QListWidget* book_list_;
  QPushButton* source_button_;
  QPushButton* help_button_;
  QLineEdit* target_edit_;
  QPushButton* target_button_;
  QPushButton* start_button_;
  QPlainTextEdit* log_pane_;
  QCheckBox* select_all_box_;
  QProgressBar* progress_bar_;
  QAction* check_failed_action_;
  QAction* copy_log_action_;
  QAction* select_log_action_;
  QAction* save_log_action_;
};

// The window's settings: the folders chosen last time. QSettings in its
// usual place for the user (~/.config/orvell-convert/orvell-convert.conf).
QSettings OpenSettings();

// The application's icon: the installed theme icon, or the copy built into
// the program.
QIcon ApplicationIcon();

// Maps the window's font faces onto installed ones: "黑体" onto a CJK sans
// face, "Tahoma" onto the platform's UI sans face (with the CJK faces behind
// it for the Chinese captions). Safe to call more than once.
void InstallFontSubstitutions();

}  // namespace orvell::app
