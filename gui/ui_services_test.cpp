// The real dialogs behind UiServices, answered by a timer that finds the
// open modal box. (The QApplication comes from main_window_test.cpp.)
#include "gui/ui_services.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

namespace orvell::app {
namespace {

// Runs `answer` on the top modal widget once it is a T.
template <typename T>
void AnswerModal(std::function<void(T*)> answer) {
  QTimer::singleShot(0, [answer] {
    T* modal = qobject_cast<T*>(QApplication::activeModalWidget());
    if (modal == nullptr) {
      AnswerModal<T>(answer);  // not open yet: try again on the next turn
      return;
    }
    answer(modal);
  });
}

TEST(DialogServices, FolderPickerShowsFilesOpensAtTheFolderAndReturnsTheChoice) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  const QString start = temp.path();
  const QString chosen = temp.filePath("chosen");
  ASSERT_TRUE(QDir().mkpath(chosen));

  struct Seen {
    bool file_dialog = false;
    QString title;
    QString directory;
    QFileDialog::FileMode mode = QFileDialog::AnyFile;
    bool dirs_only = true;
    bool read_only = false;
  } seen;
  AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
    seen.file_dialog = true;
    seen.title = dialog->windowTitle();
    seen.directory = dialog->directory().absolutePath();
    seen.mode = dialog->fileMode();
    seen.dirs_only = dialog->testOption(QFileDialog::ShowDirsOnly);
    seen.read_only = dialog->testOption(QFileDialog::ReadOnly);
    dialog->selectFile(chosen);
    QMetaObject::invokeMethod(dialog, "accept");  // as the Choose button does
  });
  DialogServices services;
  QString folder = start;
  ASSERT_TRUE(services.BrowseFolder(nullptr, QStringLiteral("Select Orvell Folder"), folder));
  ASSERT_TRUE(seen.file_dialog);
  EXPECT_EQ(seen.title, QStringLiteral("Select Orvell Folder"));
  EXPECT_EQ(seen.directory, start);
  EXPECT_EQ(seen.mode, QFileDialog::Directory);
  EXPECT_FALSE(seen.dirs_only);
  EXPECT_TRUE(seen.read_only);
  EXPECT_EQ(folder, chosen);

  // A typed folder that does not exist is refused with a warning and the
  // dialog stays open; then the user cancels.
  bool stayed_open = false;
  bool warned = false;
  AnswerModal<QFileDialog>([&](QFileDialog* dialog) {
    AnswerModal<QMessageBox>([&, dialog](QMessageBox* warning) {
      warned = true;
      warning->done(QMessageBox::Ok);
      QTimer::singleShot(0, [&, dialog] {
        stayed_open = dialog->isVisible();
        dialog->reject();
      });
    });
    dialog->selectFile(temp.filePath("missing"));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  EXPECT_FALSE(services.BrowseFolder(nullptr, QStringLiteral("Dravik V5 Folder"), folder));
  EXPECT_TRUE(warned);
  EXPECT_TRUE(stayed_open);
  EXPECT_EQ(folder, chosen);
}

TEST(DialogServices, MessageBoxBreaksLinesAtCrLf) {
  QString shown;
  AnswerModal<QMessageBox>([&](QMessageBox* box) {
    shown = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  DialogServices services;
  services.ShowMessage(nullptr, QString::fromUtf16(u"第一行\r\n第二行"));
  EXPECT_EQ(shown, QString::fromUtf16(u"第一行\n第二行"));
}

}  // namespace
}  // namespace orvell::app
