#include "gui/ui_services.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace orvell::app {

bool DialogServices::BrowseFolder(QWidget* owner, const QString& caption, QString& folder) {
  QFileDialog dialog(owner, caption, folder);
  // Directory mode accepts only an existing folder, also a typed one; without
  // ShowDirsOnly the files are listed beside the folders. ReadOnly takes away
  // the new-folder button (and renaming or deleting from the dialog).
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ReadOnly, true);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  folder = chosen.front();
  return true;
}

bool DialogServices::SaveFileName(QWidget* owner, const QString& caption, QString& path) {
  QFileDialog dialog(owner, caption, path, QString::fromUtf16(u"文本文件 (*.txt);;所有文件 (*)"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDefaultSuffix(QStringLiteral("txt"));
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return false;
  path = chosen.front();
  return true;
}

void DialogServices::ShowMessage(QWidget* owner, const QString& text) {
  // Messages break their lines with CR LF; the box breaks at LF alone.
  QString shown = text;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox::information(owner, QString::fromUtf16(kMessageTitle), shown, QMessageBox::Ok);
}

void DialogServices::ShowError(QWidget* owner, const QString& text) {
  QMessageBox::critical(owner, QString::fromUtf16(kMessageTitle), text, QMessageBox::Ok);
}

}  // namespace orvell::app
