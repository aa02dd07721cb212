// The window's dialogs and message boxes, behind one small interface.
//
// MainWindow never opens a dialog itself: it asks its UiServices. The program
// hands it DialogServices (the real Qt dialogs); the window tests hand it a
// fake that answers from a script, so everything else a test touches is the
// real widget.
#pragma once

#include <QString>

class QWidget;

namespace orvell::app {

class UiServices {
 public:
  virtual ~UiServices() = default;

  // The folder picker: a modal dialog owned by `owner` with `caption`,
  // opening at `folder` (empty: the dialog's own default). Folders and files
  // are shown, a path can be typed and must name an existing folder, no
  // folder can be made from the dialog. Returns true and the chosen folder in
  // `folder` on confirmation; false and `folder` untouched on cancel.
  virtual bool BrowseFolder(QWidget* owner, const QString& caption, QString& folder) = 0;
  // The save-file dialog: a modal dialog owned by `owner` with `caption`,
  // proposing `path`. Returns true and the chosen file in `path` on
  // confirmation (asking before replacing a file); false and `path`
  // untouched on cancel.
  virtual bool SaveFileName(QWidget* owner, const QString& caption, QString& path) = 0;
  // A modal information box with an OK button; returns once it is closed.
  virtual void ShowMessage(QWidget* owner, const QString& text) = 0;
  // The box for an error that escaped a handler; returns once it is closed.
  virtual void ShowError(QWidget* owner, const QString& text) = 0;
};

// The real dialogs.
class DialogServices : public UiServices {
 public:
  bool BrowseFolder(QWidget* owner, const QString& caption, QString& folder) override;
  bool SaveFileName(QWidget* owner, const QString& caption, QString& path) override;
  void ShowMessage(QWidget* owner, const QString& text) override;
  void ShowError(QWidget* owner, const QString& text) override;
};

// The title of the message boxes: the application's own name.
inline constexpr char16_t kMessageTitle[] = u"orvellConvert";

}  // namespace orvell::app
