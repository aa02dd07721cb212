// The tool's one window: the two folder choices, the book list with a check
// box per book, the start button and the log pane.
//
// TForm1 owns the window's state (SourceDir, TargetDir, the source library
// connection used by the listing, the list and the log) for its whole life.
// Its handlers run on the GUI thread; the import runs inside Button2Click and
// lets pending events through after every chapter and book, so the log grows
// and the progress bar moves while it works. While an import runs the buttons,
// the list and the select-all box are disabled: a second import or a new
// listing started from within the first would pull the shared state from
// under it. Closing the window during an import asks the import to stop
// after the chapter in progress; the window closes once the import has
// ended, so the stopped book's catalog is always committed.
//
// Dialogs and message boxes go through the UiServices handed in, which must
// outlive the window.
#pragma once

#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>

#include "app/gui/ui_services.h"
#include "app/import_observer.h"
#include "app/source_library.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace orvell::app {

struct ImportSettings;

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls and runs FormCreate.
  explicit TForm1(UiServices& services, QWidget* parent = nullptr);
  ~TForm1() override;

  // Lists the books of SourceDir into CheckListBox1 (see loadDir in the .cpp).
  void loadDir();

  // True while Button2Click runs an import.
  bool importing() const { return importing_; }

  // The source reader's folder: empty at start; after a listing absolute with
  // one trailing separator.
  QString SourceDir;
  // The target reader's folder: empty at start; set by the target picker to
  // an absolute path with one trailing separator, cleared when it is
  // cancelled.
  QString TargetDir;
  // Books an import converts at once (ImportSettings::jobs): 0, one per
  // core. Whatever the number, the log and the progress bar are written on
  // the window's thread, in list order.
  unsigned ImportJobs = 0;

 protected:
  // During an import: ignored, and the import is asked to stop (see above).
  void closeEvent(QCloseEvent* event) override;

 private:
  class ImportWindowObserver;

  void FormCreate();
  void Button1Click();
  void lblb1Click();
  void chk1Click();
  void Button3Click();
  void Button2Click();

  // The folder picker on `folder` with the dialog's settings: opens at the
  // folder when it exists, otherwise clears it first.
  bool SelectFolder(const QString& caption, QString& folder);
  // The source and target pickers, as the buttons and the start checks open
  // them; a confirmed target is made absolute with one trailing separator.
  bool PickSource(QString& folder);
  bool PickTarget(QString& folder);
  // After the start checks: a source folder they asked for is listed (as
  // the source button does), a target folder is taken and shown (as the
  // target button does).
  void TakeAskedFolders(const ImportSettings& settings);
  // Runs a handler; an error that escapes it is shown in the error box.
  void Handle(const std::function<void()>& handler);
  void AppendLog(const QString& line);
  void SetImporting(bool importing);
  void ShowProgress(const ImportProgress& progress);

  UiServices& services_;
  SourceLibrary library_;
  bool importing_ = false;
  // The running import's stop request; set by closing the window.
  std::atomic<bool> stop_import_{false};
  bool close_after_import_ = false;

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QListWidget* CheckListBox1;
  QPushButton* Button1;
  QPushButton* Button3;
  QLineEdit* v5DirEdit;
  QPushButton* lblb1;
  QPushButton* Button2;
  QPlainTextEdit* logMemo;
  QCheckBox* chk1;
  QProgressBar* importProgress;
};

// Maps the window's font faces onto installed ones: "黑体" onto a CJK sans
// face, "Tahoma" onto the platform's UI sans face (with the CJK faces behind
// it for the Chinese captions). Safe to call more than once.
void InstallFontSubstitutions();

}  // namespace orvell::app
