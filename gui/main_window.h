// The tool's one window: the two folder choices, the book list with a check
// box per book, the start button and the log pane.
//
// MainWindow owns the window's state (source_dir, target_dir, the source library
// connection used by the listing, the list and the log) for its whole life.
// Its handlers run on the window's thread. The import runs on a thread of its
// own (ImportThread) and reports back in queued signals: the log's lines, the
// book taken up, the chapters done, each book's end with its state and the
// run's end; the window marks each book from its report and never reads a
// result back out of the log's text. While an import runs the buttons, the
// list and the select-all box are disabled, so that no second import or new
// listing starts under it; the window keeps answering (repaints, resizing,
// scrolling the log). Closing the window during an import asks nothing: it
// sets the import's stop request (ImportSettings::stop), says so in the log,
// and closes once the import has ended, after the log (and standard error)
// have named the books the stop left out.
//
// Each list entry shows name + "||" + NovelID and carries both as item data;
// the import takes them from there. When an import ends the progress bar
// shows its summary line (the one the command line prints); books that
// failed or were not found are marked red, incomplete ones amber, stopped
// ones grey, each with a tooltip saying why (the entry's text stays); a
// message box counts the failed, not found and incomplete ones. The list's
// context menu checks only the failed books, or only the incomplete ones. The
// select-all box follows the entries. The log pane is read-only and follows
// new lines while it is scrolled to its end; its context menu copies,
// selects all and saves the log as UTF-8 text. Both pickers open, when their
// folder is empty, at the folder chosen last time (kept with QSettings, see
// OpenSettings); a source folder is kept only once it has been listed.
//
// The window opens at 627 by 434 with the controls where the layout table
// below puts them and can be resized and maximised: the list and the log grow,
// the other controls keep their place beside them (PlaceControls).
//
// Dialogs and message boxes go through the UiServices handed in, which must
// outlive the window.
#pragma once

#include <QIcon>
#include <QSettings>
#include <QString>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "gui/import_thread.h"
#include "gui/ui_services.h"
#include "import/import_observer.h"
#include "source/source_library.h"

class QAction;
class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QResizeEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QListWidgetItem;

namespace orvell::app {

// The application's identity for the desktop: the id of its desktop entry
// and icon.
inline constexpr char kDesktopId[] = "io.github.orvell_convert.OrvellConvert";

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls and runs PresetFolders.
  explicit MainWindow(UiServices& services, QWidget* parent = nullptr);
  // An import still running is stopped and waited for; what the stop left
  // out goes to standard error (the window is gone).
  ~MainWindow() override;

  // Lists the books of source_dir into book_list_ (see ListSourceBooks in the .cpp).
  void ListSourceBooks();
  // Appends a checked entry for a book, as the listing does.
  void AddBook(const std::u16string& id, const std::u16string& name);

  // From the start of an import until its end has been shown.
  bool importing() const { return importing_; }

  // The source reader's folder: empty at start; after a listing absolute with
  // one trailing separator.
  QString source_dir;
  // The target reader's folder, the one an import writes into: empty at
  // start; set by the target picker to an absolute path with one trailing
  // separator, cleared when it is cancelled. target_edit_ shows it (and
  // nothing else); the edit is read-only.
  QString target_dir;

  // How the last import ended the book of this entry, when the window marks
  // it: failed, not found, incomplete or stopped; nullopt for no mark.
  static std::optional<BookState> Mark(const QListWidgetItem& item);
  // True when the entry is marked failed or not found.
  static bool MarkedFailed(const QListWidgetItem& item);
  // The NovelID the entry stands for.
  static std::u16string BookId(const QListWidgetItem& item);

  // Books an import converts at once (ImportSettings::jobs): 0, one per
  // core. Whatever the number, the log and the progress bar follow the list's
  // order.
  unsigned import_jobs = 0;

 signals:
  // An import has ended and its end has been shown (summary, marks, box).
  void ImportFinished();

 protected:
  // During an import: ignored, and the import is asked to stop (see above).
  void closeEvent(QCloseEvent* event) override;
  // Enter that no control took (the list, the log, the edit, the select-all
  // box pass it on) presses the default button, "开始转换".
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  class StartChecksObserver;

  // The window's controls by object name (the name the tests find them by),
  // with the member that holds each and the handler its signal runs:
  //
  //   object name           member                   handler
  //   Form1                 (the window)             PresetFolders (at construction)
  //   Label1                title_label_
  //   Label2                source_step_label_
  //   Label3                target_step_label_
  //   Label4                start_step_label_
  //   Label5                log_label_
  //   CheckListBox1         book_list_               FollowEntries (itemChanged)
  //   Button1               source_button_           PickAndListSource
  //   Button3               help_button_             ShowHelp
  //   v5DirEdit             target_edit_
  //   lblb1                 target_button_           PickAndShowTarget
  //   Button2               start_button_            StartImport
  //   logMemo               log_pane_
  //   chk1                  select_all_box_          ApplySelectAll (toggled)
  //   importProgress        progress_bar_
  //   checkFailedAction     check_failed_action_     CheckOnlyMarked (failed)
  //   checkIncompleteAction check_incomplete_action_ CheckOnlyMarked (incomplete)
  //   copyLogAction         copy_log_action_         (log_pane_'s copy)
  //   selectLogAction       select_log_action_       (log_pane_'s selectAll)
  //   saveLogAction         save_log_action_         SaveLog
  //   importThread          import_thread_           ShowLogCleared, AppendLog,
  //                                                  ShowBookStarted, ShowProgress,
  //                                                  MarkBook, FinishImport

  // Empties source_dir. The target edit starts empty: nothing guesses a
  // folder the import would not use.
  void PresetFolders();
  // The source picker; a confirmed folder is listed (ListSourceBooks) and the last
  // run's log, summary and marks go.
  void PickAndListSource();
  // The target picker; a confirmed folder becomes target_dir (the last run's
  // log, summary and marks go when it is another one), a cancelled one clears
  // target_dir. The edit shows target_dir either way.
  void PickAndShowTarget();
  // Every entry takes the select-all box's state.
  void ApplySelectAll();
  // The message box that says where the source reader is usually installed.
  void ShowHelp();
  // The checks before an import (on this thread: they ask questions), then
  // the import of the checked entries on import_thread_.
  void StartImport();

  // The folder picker on `folder` with the dialog's settings: opens at the
  // folder when it exists, otherwise clears it first; when it is empty, the
  // dialog opens at the folder last remembered under `key`.
  bool SelectFolder(const QString& caption, const QString& key, QString& folder);
  // The source and target pickers, as the buttons and the start checks open
  // them; a confirmed target is made absolute with one trailing separator
  // and remembered. A source is remembered by ListSourceBooks once it is listed.
  bool PickSource(QString& folder);
  bool PickTarget(QString& folder);
  // The folder remembered under `key`, when it still exists (empty
  // otherwise).
  static QString LastFolder(const QString& key);
  static void RememberFolder(const QString& key, const QString& folder);
  // After the start checks: a source folder they asked for is listed (as
  // the source button does), a target folder is taken and shown (as the
  // target button does).
  void TakeAskedFolders(const ImportSettings& settings);
  void SetTargetDir(const QString& folder);
  // Runs a handler; an error that escapes it is shown in the error box.
  void Handle(const std::function<void()>& handler);
  void SetImporting(bool importing);
  // The last run's log, summary and marks are removed.
  void ClearLastRun();

  // The import's reports, as import_thread_ signals them.
  void ShowLogCleared();
  void AppendLog(const QString& line);
  void ShowBookStarted(int index);
  void ShowProgress(const ImportProgress& progress);
  void MarkBook(const BookReport& report);
  // The run's end: the summary (ShowSummary), or the error that kept it from
  // starting, or, when the window was closed meanwhile, what the stop left
  // out (log and standard error) and the close.
  void FinishImport();
  // The summary in the progress bar and, when any book failed, was not found
  // or is incomplete, the message box that counts them.
  void ShowSummary(const ImportSummary& summary, double seconds);

  void ClearMarks();
  // Checks exactly the entries whose mark is one of `states`.
  void CheckOnlyMarked(std::initializer_list<BookState> states);
  // select_all_box_ shows whether every entry is checked, without firing
  // ApplySelectAll.
  void FollowEntries();

  void SaveLog();

  // Puts the controls in their places for the window's size: at 627 by 434
  // the layout table's, and the extra room to the list and the log.
  void PlaceControls();

  UiServices& services_;
  SourceLibrary library_;
  bool importing_ = false;
  // The window was closed during the import: it closes when the import has
  // ended.
  bool close_after_import_ = false;
  // The list rows of the running import's checked entries, in order: a
  // report's index among the checked entries is its row here.
  std::vector<int> import_rows_;
  ImportThread* import_thread_;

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
  QAction* check_incomplete_action_;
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
