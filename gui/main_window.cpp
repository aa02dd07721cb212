#include "gui/main_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include "base/unicode.h"
#include "import/import_run.h"
#include "import/import_summary_text.h"
#include "source/source_paths.h"

// The icon built into the window library (icon/window_icon.qrc in the build
// folder); a static library's resources are registered by hand.
static void InitWindowIconResource() { Q_INIT_RESOURCE(window_icon); }

namespace orvell::app {
namespace {

QString Text(const char16_t* text) { return QString::fromUtf16(text); }
QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

// The window's captions.
constexpr char16_t kCaption[] = u"Orvell小说阅读器批量导入Dravik专用工具";
constexpr char16_t kSourcePickerCaption[] = u"Select Orvell Folder";
constexpr char16_t kTargetPickerCaption[] = u"Dravik V5 Folder";
constexpr char16_t kNoDatabase[] = u"没有找到数据库文件：pim.mdb，请重新选择";
constexpr char16_t kHelp[] =
    u"请选择Orvell小说阅读器的安装目录\r\n"
    u"一般会安装在以下几种路径\r\n"
    u"C:\\Program Files\\Orvell小说阅读器\\\r\n"
    u"C:\\Program Files (x86)\\Orvell小说阅读器\\";

// The settings keys of the folders chosen last time, and of the folder the
// log was saved to last.
constexpr char kLastSourceKey[] = "folders/lastSource";
constexpr char kLastTargetKey[] = "folders/lastTarget";
constexpr char kLastLogKey[] = "folders/lastLog";

// The item data of a list entry: the book's name and NovelID (the import
// takes them from here, never from the entry's text), and the last import's
// mark, a BookState, when it marked the entry.
constexpr int kMarkRole = Qt::UserRole + 1;
constexpr int kNameRole = Qt::UserRole + 2;
constexpr int kIdRole = Qt::UserRole + 3;

// The marks' colours: failed and not found red, incomplete amber, stopped
// grey.
const QColor kFailedColour(176, 0, 0);
const QColor kIncompleteColour(168, 98, 0);
const QColor kStoppedColour(120, 120, 120);

constexpr int kClientWidth = 627;
constexpr int kClientHeight = 434;
constexpr int kEntryHeight = 13;
// The progress bar's steps for a whole import; the chapters of a book fill
// that book's share.
constexpr int kProgressSteps = 10000;

// A chosen folder as the window stores it: cleaned of ".", ".." and doubled
// separators, then absolute with one trailing separator (AbsoluteFolder).
QString ChosenFolder(const QString& path) {
  return Text(AbsoluteFolder(QDir::cleanPath(QFileInfo(path).absoluteFilePath()).toStdU16String()));
}

// The database of a source folder. A library copied from Windows may spell
// the file name in other letter case.
QString DatabasePath(const QString& source_dir) {
  return Text(
      TextFromPath(FindIgnoringCase(PathFromText(source_dir.toStdU16String()), u"pim.mdb")));
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char16_t* text, int left, int top,
                  int width, int height) {
  auto* label = new QLabel(Text(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(left, top, width, height);
  return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char16_t* text, int left, int top,
                        int width, int height) {
  auto* button = new QPushButton(Text(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(left, top, width, height);
  return button;
}

// Entries of the check list are kEntryHeight pixels high whatever the style
// and the font would give them. (A size hint set on an item needs a width as
// well to count, and then fixes the width too.)
class EntryDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(kEntryHeight);
    return size;
  }
};

// The message box after an import in which books failed, were not found or
// are incomplete; empty when none did.
QString UnfinishedMessage(const ImportSummary& summary) {
  QStringList counts;
  if (summary.failed > 0) counts << Text(u"%1 本书转换失败").arg(summary.failed);
  if (summary.not_found > 0) counts << Text(u"%1 本书在数据库中未找到").arg(summary.not_found);
  if (summary.incomplete > 0) counts << Text(u"%1 本书不完整").arg(summary.incomplete);
  if (counts.isEmpty()) return QString();
  return counts.join(Text(u"，")) + Text(u"。原因见转换日志。");
}

// The tooltip of a marked entry: why its book failed, what an incomplete one
// lacks (with the titles of the first chapters without a page), or that a
// stopped one was not kept.
QString MarkTooltip(const BookReport& report) {
  switch (report.state) {
    case BookState::NotFound:
      return Text(u"数据库的 book_novel 表中没有 NovelID 为 %1 的书").arg(Text(report.novel_id));
    case BookState::Failed:
      return Text(report.reason);
    case BookState::Incomplete: {
      QString tip = Text(report.reason);
      if (!report.missing_titles.empty()) {
        tip += Text(u"\n缺少网页的章节：");
        for (const std::u16string& title : report.missing_titles) tip += u'\n' + Text(title);
        if (report.pages_missing > report.missing_titles.size()) tip += Text(u"\n……");
      }
      return tip;
    }
    case BookState::Stopped:
      return Text(u"导入中止时正在转换（%1/%2 章），没有保留")
          .arg(report.chapters)
          .arg(report.chapter_rows);
    case BookState::Complete:
    case BookState::NotStarted:
      break;
  }
  return QString();
}

std::optional<QColor> MarkColour(BookState state) {
  switch (state) {
    case BookState::Failed:
    case BookState::NotFound:
      return kFailedColour;
    case BookState::Incomplete:
      return kIncompleteColour;
    case BookState::Stopped:
      return kStoppedColour;
    case BookState::Complete:
    case BookState::NotStarted:
      break;
  }
  return std::nullopt;
}

// What a stop left out, once the run has ended: the books it ended part-way
// (not kept) and how many it never started.
QString StopNotice(const ImportSummary& summary) {
  QStringList dropped;
  for (const BookReport& report : summary.books) {
    if (report.state == BookState::Stopped) dropped << Text(report.name);
  }
  QString notice = dropped.isEmpty()
                       ? Text(u"导入已中止，已转换的书都已保留")
                       : Text(u"导入已中止，没有保留的书：") + dropped.join(Text(u"、"));
  if (summary.not_started > 0) notice += Text(u"；未开始 %1 本").arg(summary.not_started);
  return notice;
}

}  // namespace

QSettings OpenSettings() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("orvell-convert"),
                   QStringLiteral("orvell-convert"));
}

QIcon ApplicationIcon() {
  InitWindowIconResource();
  return QIcon::fromTheme(QString::fromLatin1(kDesktopId),
                          QIcon(QStringLiteral(":/orvell/orvell-convert.png")));
}

void InstallFontSubstitutions() {
  const QStringList cjk_sans = {QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("WenQuanYi Micro Hei"),
                                QStringLiteral("Noto Sans CJK TC")};
  QFont::insertSubstitutions(Text(u"黑体"), cjk_sans);
  QStringList ui_sans;
  const QString system_family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
  if (!system_family.isEmpty() && system_family != QStringLiteral("Tahoma"))
    ui_sans << system_family;
  ui_sans << QStringLiteral("DejaVu Sans") << cjk_sans;
  QFont::insertSubstitutions(QStringLiteral("Tahoma"), ui_sans);
}

// The checks before an import, on the window's thread: their messages and
// the folder pickers (the same as the window's buttons).
class MainWindow::StartChecksObserver : public ImportObserver {
 public:
  explicit StartChecksObserver(MainWindow& form) : form_(form) {}

  void LogLine(const std::u16string&) override {}
  void ClearLog() override {}
  void ShowMessage(const std::u16string& text) override {
    form_.services_.ShowMessage(&form_, Text(text));
  }
  // Only the picker: the window acts on the answer once the checks have
  // returned (TakeAskedFolders).
  bool AskFolder(FolderKind kind, std::u16string& folder) override {
    QString chosen = Text(folder);
    const bool confirmed =
        kind == FolderKind::Source ? form_.PickSource(chosen) : form_.PickTarget(chosen);
    if (!confirmed) return false;
    folder = chosen.toStdU16String();
    return true;
  }

 private:
  MainWindow& form_;
};

MainWindow::MainWindow(UiServices& services, QWidget* parent)
    : QWidget(parent, Qt::Window), services_(services), import_thread_(new ImportThread(this)) {
  InstallFontSubstitutions();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Text(kCaption));
  QFont tahoma(QStringLiteral("Tahoma"));
  tahoma.setPixelSize(11);
  setFont(tahoma);
  // The layout table's size is the smallest; the list and the log take
  // whatever is added (PlaceControls).
  setMinimumSize(kClientWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  setWindowIcon(ApplicationIcon());

  // The title in the "黑体" face, 32 pixels high where the caption fits the
  // label's width, smaller where the installed face runs wider.
  title_label_ = MakeLabel(this, "Label1", kCaption, 27, 16, 544, 33);
  QFont heiti(Text(u"黑体"));
  int pixels = 32;
  for (;; --pixels) {
    heiti.setPixelSize(pixels);
    if (pixels <= 12 ||
        QFontMetrics(heiti).horizontalAdvance(title_label_->text()) <= title_label_->width())
      break;
  }
  title_label_->setFont(heiti);
  title_label_->resize(title_label_->width(),
                       std::max(title_label_->height(), QFontMetrics(heiti).height()));

  source_step_label_ =
      MakeLabel(this, "Label2", u"第一步：请选择Orvell小说阅读器的安装目录：", 24, 80, 240, 13);
  target_step_label_ =
      MakeLabel(this, "Label3", u"第二步：选择Dravikv5版本Dravik.exe所在的目录", 352, 80, 251, 13);
  start_step_label_ = MakeLabel(this, "Label4", u"第三步：开始转换吧 >>>>>>>", 352, 141, 167, 13);
  log_label_ = MakeLabel(this, "Label5", u"转换日志：", 352, 173, 60, 13);

  book_list_ = new QListWidget(this);
  book_list_->setObjectName(QStringLiteral("CheckListBox1"));
  book_list_->setGeometry(24, 141, 301, 244);
  book_list_->setUniformItemSizes(true);
  book_list_->setItemDelegate(new EntryDelegate(book_list_));
  // The list's context menu: check only the books the last import failed
  // (or did not find), or only the incomplete ones.
  check_failed_action_ = new QAction(Text(u"只勾选失败的书"), book_list_);
  check_failed_action_->setObjectName(QStringLiteral("checkFailedAction"));
  check_failed_action_->setEnabled(false);
  check_incomplete_action_ = new QAction(Text(u"只勾选不完整的书"), book_list_);
  check_incomplete_action_->setObjectName(QStringLiteral("checkIncompleteAction"));
  check_incomplete_action_->setEnabled(false);
  book_list_->addActions({check_failed_action_, check_incomplete_action_});
  book_list_->setContextMenuPolicy(Qt::ActionsContextMenu);

  source_button_ = MakeButton(this, "Button1", u"选择目录", 24, 110, 265, 25);
  help_button_ = MakeButton(this, "Button3", u"?", 295, 110, 30, 25);

  target_edit_ = new QLineEdit(this);
  target_edit_->setObjectName(QStringLiteral("v5DirEdit"));
  target_edit_->setGeometry(352, 99, 169, 21);
  // It shows target_dir, which only the pickers set: what it shows is where
  // an import writes.
  target_edit_->setReadOnly(true);

  target_button_ = MakeButton(this, "lblb1", u"选择目录", 527, 97, 75, 25);
  start_button_ = MakeButton(this, "Button2", u"开始转换", 527, 136, 75, 25);
  // A focused button answers Enter as well as Space; Enter elsewhere in the
  // window starts the import (keyPressEvent).
  for (QPushButton* button : {source_button_, help_button_, target_button_, start_button_})
    button->setAutoDefault(true);
  start_button_->setDefault(true);

  log_pane_ = new QPlainTextEdit(this);
  log_pane_->setObjectName(QStringLiteral("logMemo"));
  log_pane_->setGeometry(353, 192, 250, 216);
  log_pane_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  log_pane_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  log_pane_->setTabChangesFocus(true);
  // Read-only, but selectable with the mouse and the keyboard; its context
  // menu in the window's language.
  log_pane_->setReadOnly(true);
  log_pane_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  copy_log_action_ = new QAction(Text(u"复制"), log_pane_);
  copy_log_action_->setObjectName(QStringLiteral("copyLogAction"));
  copy_log_action_->setEnabled(false);
  select_log_action_ = new QAction(Text(u"全选"), log_pane_);
  select_log_action_->setObjectName(QStringLiteral("selectLogAction"));
  save_log_action_ = new QAction(Text(u"保存日志…"), log_pane_);
  save_log_action_->setObjectName(QStringLiteral("saveLogAction"));
  log_pane_->addActions({copy_log_action_, select_log_action_, save_log_action_});
  log_pane_->setContextMenuPolicy(Qt::ActionsContextMenu);

  // Book i of n and the chapters of the current book while an import runs,
  // its summary line once it has ended; under the list and the log, as wide
  // as both, so that the summary fits.
  progress_bar_ = new QProgressBar(this);
  progress_bar_->setObjectName(QStringLiteral("importProgress"));
  progress_bar_->setGeometry(24, 413, 579, 16);
  progress_bar_->setRange(0, 1);
  progress_bar_->setValue(0);
  progress_bar_->setFormat(QString());
  progress_bar_->setTextVisible(true);

  select_all_box_ = new QCheckBox(Text(u"全选，只有选中的文件才会导入"), this);
  select_all_box_->setObjectName(QStringLiteral("chk1"));
  select_all_box_->setGeometry(24, 391, 301, 17);

  setTabOrder(book_list_, source_button_);
  setTabOrder(source_button_, target_edit_);
  setTabOrder(target_edit_, target_button_);
  setTabOrder(target_button_, start_button_);
  setTabOrder(start_button_, log_pane_);
  setTabOrder(log_pane_, select_all_box_);
  setTabOrder(select_all_box_, help_button_);
  book_list_->setFocus();

  connect(source_button_, &QPushButton::clicked, this,
          [this] { Handle([this] { PickAndListSource(); }); });
  connect(help_button_, &QPushButton::clicked, this, [this] { Handle([this] { ShowHelp(); }); });
  connect(target_button_, &QPushButton::clicked, this,
          [this] { Handle([this] { PickAndShowTarget(); }); });
  connect(start_button_, &QPushButton::clicked, this,
          [this] { Handle([this] { StartImport(); }); });
  // A change of the box's state, by a click or by ListSourceBooks, fires ApplySelectAll
  // once; setting the state it already has fires nothing.
  connect(select_all_box_, &QCheckBox::toggled, this,
          [this] { Handle([this] { ApplySelectAll(); }); });
  connect(book_list_, &QListWidget::itemChanged, this, [this] { FollowEntries(); });
  connect(check_failed_action_, &QAction::triggered, this, [this] {
    CheckOnlyMarked({BookState::Failed, BookState::NotFound});
  });
  connect(check_incomplete_action_, &QAction::triggered, this,
          [this] { CheckOnlyMarked({BookState::Incomplete}); });
  connect(log_pane_, &QPlainTextEdit::copyAvailable, copy_log_action_, &QAction::setEnabled);
  connect(copy_log_action_, &QAction::triggered, log_pane_, &QPlainTextEdit::copy);
  connect(select_log_action_, &QAction::triggered, log_pane_, &QPlainTextEdit::selectAll);
  connect(save_log_action_, &QAction::triggered, this, [this] { Handle([this] { SaveLog(); }); });

  // The import's reports, queued from its thread.
  import_thread_->setObjectName(QStringLiteral("importThread"));
  connect(import_thread_, &ImportThread::LogCleared, this, &MainWindow::ShowLogCleared);
  connect(import_thread_, &ImportThread::LogLine, this, &MainWindow::AppendLog);
  connect(import_thread_, &ImportThread::BookStarted, this, &MainWindow::ShowBookStarted);
  connect(import_thread_, &ImportThread::Progress, this, &MainWindow::ShowProgress);
  connect(import_thread_, &ImportThread::BookEnded, this, &MainWindow::MarkBook);
  connect(import_thread_, &ImportThread::Finished, this,
          [this] { Handle([this] { FinishImport(); }); });

  PlaceControls();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect desktop = screen->availableGeometry();
    move(desktop.center() - QPoint(width() / 2, height() / 2));
  }

  PresetFolders();
}

MainWindow::~MainWindow() {
  if (import_thread_->Running()) {
    // The window goes away under a running import (the application quits):
    // the import stops as on a close, and what it left out can only be said
    // on standard error.
    import_thread_->StopAndWait();
    std::fprintf(stderr, "orvell-convert: %s\n",
                 StopNotice(import_thread_->Summary()).toUtf8().constData());
  }
  library_.CloseConnection();
  source_dir.clear();
  target_dir.clear();
}

void MainWindow::Handle(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& error) {
    services_.ShowError(this, QString::fromUtf8(error.what()));
  }
}

void MainWindow::PresetFolders() { source_dir.clear(); }

bool MainWindow::SelectFolder(const QString& caption, const QString& key, QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder.clear();
  // An empty variable stays empty; only the dialog starts at the last choice.
  QString chosen = folder.isEmpty() ? LastFolder(key) : folder;
  if (!services_.BrowseFolder(this, caption, chosen)) return false;
  folder = chosen;
  return true;
}

QString MainWindow::LastFolder(const QString& key) {
  const QString last = OpenSettings().value(key).toString();
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : QString();
}

void MainWindow::RememberFolder(const QString& key, const QString& folder) {
  OpenSettings().setValue(key, folder);
}

bool MainWindow::PickSource(QString& folder) {
  return SelectFolder(Text(kSourcePickerCaption), QString::fromLatin1(kLastSourceKey), folder);
}

bool MainWindow::PickTarget(QString& folder) {
  if (!SelectFolder(Text(kTargetPickerCaption), QString::fromLatin1(kLastTargetKey), folder))
    return false;
  folder = ChosenFolder(folder);
  RememberFolder(QString::fromLatin1(kLastTargetKey), folder);
  return true;
}

void MainWindow::PickAndListSource() {
  if (!PickSource(source_dir)) return;
  ClearLastRun();
  ListSourceBooks();
}

// Lists the books of source_dir: clears the list, makes source_dir absolute
// with a trailing separator, asks for another folder when it holds no
// pim.mdb (again and again until one does or the picker is cancelled),
// remembers the folder for the picker, and adds one checked entry per book
// (AddBook). A listing that fails part-way (a database that cannot be
// opened, a damaged table) keeps the entries added so far and shows the
// database's message.
void MainWindow::ListSourceBooks() {
  QString database;
  for (;;) {
    if (source_dir.isEmpty()) return;
    book_list_->clear();
    if (!QFileInfo(source_dir).isDir()) return;
    source_dir = ChosenFolder(source_dir);
    database = DatabasePath(source_dir);
    if (QFileInfo(database).isFile()) break;
    // Where the library meant is plain to see, the message names it.
    const FolderCheck meant = CheckSourceFolder(source_dir.toStdU16String());
    services_.ShowMessage(this,
                          meant.mistake == FolderMistake::None
                              ? Text(kNoDatabase)
                              : Text(kNoDatabase) + QStringLiteral("\r\n") +
                                    Text(FolderMistakeText(meant, source_dir.toStdU16String())));
    if (!PickSource(source_dir)) return;
  }
  RememberFolder(QString::fromLatin1(kLastSourceKey), source_dir);
  std::string error;
  const bool listed = ListBooks(
      library_, database.toStdU16String(),
      [this](const std::u16string& id, const std::u16string& name) { AddBook(id, name); }, &error);
  select_all_box_->setChecked(true);
  if (!listed) services_.ShowError(this, QString::fromStdString(error));
}

void MainWindow::AddBook(const std::u16string& id, const std::u16string& name) {
  auto* item = new QListWidgetItem(Text(ItemText(BookEntry{name, id, true})), book_list_);
  item->setData(kNameRole, Text(name));
  item->setData(kIdRole, Text(id));
  item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  item->setCheckState(Qt::Checked);
}

void MainWindow::PickAndShowTarget() {
  QString folder = target_dir;
  if (!PickTarget(folder)) folder.clear();
  SetTargetDir(folder);
}

void MainWindow::SetTargetDir(const QString& folder) {
  if (!folder.isEmpty() && folder != target_dir) ClearLastRun();
  target_dir = folder;
  target_edit_->setText(target_dir);
}

void MainWindow::ApplySelectAll() {
  const Qt::CheckState state = select_all_box_->isChecked() ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < book_list_->count(); ++i) book_list_->item(i)->setCheckState(state);
}

void MainWindow::ShowHelp() { services_.ShowMessage(this, Text(kHelp)); }

void MainWindow::StartImport() {
  if (importing_) return;
  ImportSettings settings;
  settings.source_dir = source_dir.toStdU16String();
  settings.target_dir = target_dir.toStdU16String();
  settings.jobs = import_jobs;
  for (int i = 0; i < book_list_->count(); ++i) {
    const QListWidgetItem* item = book_list_->item(i);
    settings.books.push_back(BookEntry{item->data(kNameRole).toString().toStdU16String(),
                                       BookId(*item), item->checkState() == Qt::Checked});
  }
  StartChecksObserver checks(*this);
  const bool ready = CheckBeforeImport(settings, checks);
  TakeAskedFolders(settings);
  if (!ready) return;

  close_after_import_ = false;
  ClearMarks();
  import_rows_.clear();
  for (int i = 0; i < book_list_->count(); ++i) {
    if (settings.books[static_cast<std::size_t>(i)].checked) import_rows_.push_back(i);
  }
  SetImporting(true);
  import_thread_->Start(std::move(settings));
}

void MainWindow::FinishImport() {
  const ImportSummary summary = import_thread_->Summary();
  import_rows_.clear();
  SetImporting(false);
  if (close_after_import_) {
    if (summary.started) {
      const QString notice = StopNotice(summary);
      AppendLog(notice);
      // The window closes now: the log goes with it.
      std::fprintf(stderr, "orvell-convert: %s\n", notice.toUtf8().constData());
    }
    emit ImportFinished();
    close();
    return;
  }
  if (!summary.started) {
    if (!summary.error.empty()) services_.ShowError(this, Text(summary.error));
  } else {
    ShowSummary(summary, import_thread_->Seconds());
  }
  emit ImportFinished();
}

void MainWindow::ShowSummary(const ImportSummary& summary, double seconds) {
  progress_bar_->setRange(0, 1);
  progress_bar_->setValue(1);
  const QString line = QString::fromStdString(ConvertSummaryLine(summary, seconds));
  progress_bar_->setFormat(line);
  progress_bar_->setToolTip(line);
  if (const QString message = UnfinishedMessage(summary); !message.isEmpty())
    services_.ShowMessage(this, message);
}

std::optional<BookState> MainWindow::Mark(const QListWidgetItem& item) {
  const QVariant mark = item.data(kMarkRole);
  if (!mark.isValid()) return std::nullopt;
  return static_cast<BookState>(mark.toInt());
}

bool MainWindow::MarkedFailed(const QListWidgetItem& item) {
  const std::optional<BookState> mark = Mark(item);
  return mark == BookState::Failed || mark == BookState::NotFound;
}

std::u16string MainWindow::BookId(const QListWidgetItem& item) {
  return item.data(kIdRole).toString().toStdU16String();
}

void MainWindow::ClearMarks() {
  check_failed_action_->setEnabled(false);
  check_incomplete_action_->setEnabled(false);
  for (int i = 0; i < book_list_->count(); ++i) {
    QListWidgetItem* item = book_list_->item(i);
    item->setData(kMarkRole, QVariant());
    item->setData(Qt::ForegroundRole, QVariant());
    item->setToolTip(QString());
  }
}

void MainWindow::ClearLastRun() {
  ClearMarks();
  log_pane_->clear();
  progress_bar_->setRange(0, 1);
  progress_bar_->setValue(0);
  progress_bar_->setFormat(QString());
  progress_bar_->setToolTip(QString());
}

void MainWindow::MarkBook(const BookReport& report) {
  if (report.index >= import_rows_.size()) return;
  QListWidgetItem* item = book_list_->item(import_rows_[report.index]);
  const std::optional<QColor> colour = MarkColour(report.state);
  if (!colour) return;
  item->setData(kMarkRole, static_cast<int>(report.state));
  item->setForeground(*colour);
  item->setToolTip(MarkTooltip(report));
  if (report.state == BookState::Incomplete) {
    check_incomplete_action_->setEnabled(true);
  } else if (report.state != BookState::Stopped) {
    check_failed_action_->setEnabled(true);
  }
}

void MainWindow::CheckOnlyMarked(std::initializer_list<BookState> states) {
  for (int i = 0; i < book_list_->count(); ++i) {
    QListWidgetItem* item = book_list_->item(i);
    const std::optional<BookState> mark = Mark(*item);
    const bool wanted = mark && std::find(states.begin(), states.end(), *mark) != states.end();
    item->setCheckState(wanted ? Qt::Checked : Qt::Unchecked);
  }
}

void MainWindow::FollowEntries() {
  if (book_list_->count() == 0) return;
  bool all = true;
  for (int i = 0; i < book_list_->count() && all; ++i)
    all = book_list_->item(i)->checkState() == Qt::Checked;
  const QSignalBlocker quiet(select_all_box_);
  select_all_box_->setChecked(all);
}

void MainWindow::SaveLog() {
  // First in the user's documents (or home) folder, then where the log was
  // saved last; never wherever the file dialog was last.
  QString folder = LastFolder(QString::fromLatin1(kLastLogKey));
  if (folder.isEmpty()) {
    folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  }
  QString path = QDir(folder).filePath(Text(u"转换日志.txt"));
  if (!services_.SaveFileName(this, Text(u"保存日志"), path)) return;
  QString text = log_pane_->toPlainText();
  if (!text.isEmpty()) text += u'\n';
  QFile file(path);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
      !file.flush()) {
    services_.ShowError(this, Text(u"无法保存日志到 %1：%2").arg(path, file.errorString()));
    return;
  }
  RememberFolder(QString::fromLatin1(kLastLogKey), QFileInfo(path).absolutePath());
}

void MainWindow::TakeAskedFolders(const ImportSettings& settings) {
  // A folder the checks asked for is the only way either setting differs.
  const QString source = Text(settings.source_dir);
  if (source != source_dir) {
    source_dir = source;
    ClearLastRun();
    ListSourceBooks();
  }
  const QString target = Text(settings.target_dir);
  if (target != target_dir) SetTargetDir(target);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (importing_) {
    // The import stops after the chapter in progress; its thread's end
    // (FinishImport) closes the window.
    if (!close_after_import_) {
      close_after_import_ = true;
      import_thread_->RequestStop();
      AppendLog(Text(u"正在中止导入：正在转换的书不会保留，窗口随后关闭"));
    }
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
      start_button_->isEnabled()) {
    start_button_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceControls();
}

void MainWindow::PlaceControls() {
  // Room beyond the layout table's size: the list takes a third of the width
  // and all of the height, the log the rest of the width and all of the
  // height. The right-hand column moves with the list's right edge, the
  // buttons beside it stay at the window's right edge, the select-all box and
  // the progress bar at its foot.
  const int dx = std::max(0, width() - kClientWidth);
  const int dy = std::max(0, height() - kClientHeight);
  const int list_dx = dx / 3;
  const int log_dx = dx - list_dx;
  book_list_->setGeometry(24, 141, 301 + list_dx, 244 + dy);
  select_all_box_->setGeometry(24, 391 + dy, 301 + list_dx, 17);
  progress_bar_->setGeometry(24, 413 + dy, 579 + dx, 16);
  target_step_label_->setGeometry(352 + list_dx, 80, 251 + log_dx, 13);
  target_edit_->setGeometry(352 + list_dx, 99, 169 + log_dx, 21);
  target_button_->setGeometry(527 + dx, 97, 75, 25);
  start_step_label_->setGeometry(352 + dx, 141, 167, 13);
  start_button_->setGeometry(527 + dx, 136, 75, 25);
  log_label_->setGeometry(352 + list_dx, 173, 60, 13);
  log_pane_->setGeometry(353 + list_dx, 192, 250 + log_dx, 216 + dy);
}

void MainWindow::SetImporting(bool importing) {
  importing_ = importing;
  for (QWidget* control :
       {static_cast<QWidget*>(source_button_), static_cast<QWidget*>(help_button_),
        static_cast<QWidget*>(target_button_), static_cast<QWidget*>(start_button_),
        static_cast<QWidget*>(book_list_), static_cast<QWidget*>(select_all_box_)}) {
    control->setEnabled(!importing);
  }
  if (importing) {
    progress_bar_->setRange(0, 1);
    progress_bar_->setValue(0);
    progress_bar_->setFormat(QString());
    progress_bar_->setToolTip(QString());
  }
}

void MainWindow::ShowLogCleared() {
  log_pane_->clear();
  // The run's first line: where it writes and what it reads.
  AppendLog(Text(u"目标书库：%1；来源：%2")
                .arg(QDir::toNativeSeparators(target_dir), QDir::toNativeSeparators(source_dir)));
}

void MainWindow::AppendLog(const QString& line) {
  // The log follows its new lines only while it is scrolled to its end, so
  // that a line the user scrolled back to stays in view.
  QScrollBar* bar = log_pane_->verticalScrollBar();
  const bool at_end = bar->value() == bar->maximum();
  log_pane_->appendPlainText(line);
  if (at_end) bar->setValue(bar->maximum());
}

void MainWindow::ShowBookStarted(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= import_rows_.size()) return;
  book_list_->scrollToItem(book_list_->item(import_rows_[static_cast<std::size_t>(index)]));
}

void MainWindow::ShowProgress(const ImportProgress& progress) {
  if (progress.book_count == 0) return;
  progress_bar_->setRange(0, kProgressSteps);
  progress_bar_->setValue(static_cast<int>(ProgressFraction(progress) * kProgressSteps));
  progress_bar_->setFormat(Text(u"第 %1/%2 本，%3/%4 章")
                               .arg(progress.book_index + 1)
                               .arg(progress.book_count)
                               .arg(progress.chapter_index)
                               .arg(progress.chapter_count));
}

}  // namespace orvell::app
