// The main window driven through its real widgets. The folder pickers and
// message boxes answer from a script (ScriptedServices); everything else is
// the widget the user sees.
#include "gui/main_window.h"
#include "datafile/catalog_file.h"
#include "gui/run_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace orvell::app {
namespace {

// One QApplication for the whole test program, on the offscreen platform
// unless the caller chose another (the screenshot runs under Xvfb).
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "gui_test";
    static char* argv[] = {name, nullptr};
    application_ = new QApplication(argc, argv);
    // The pickers' remembered folders go to a scratch folder, never to the
    // user's settings; each window test starts from its own (see
    // MainWindowTest).
    settings_ = std::make_unique<QTemporaryDir>();
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_->path());
  }
  void TearDown() override {
    settings_.reset();
    delete application_;
  }

 private:
  QApplication* application_ = nullptr;
  std::unique_ptr<QTemporaryDir> settings_;
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

QString Q(const char16_t* text) { return QString::fromUtf16(text); }

const QString kSample = QStringLiteral(ORVELL_EXAMPLES_DIR "/sample-library");
const QString kFinalLine = Q(u"转换完毕，请打开Dravikv5或者刷新离线作品");

// Checks that every book folder under `books` (ending in "/") holds a whole
// catalog with a chapter count and no working copy; returns the folders.
QStringList ExpectWholeCatalogs(const QString& books) {
  const QStringList folders = QDir(books).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  for (const QString& folder : folders) {
    EXPECT_TRUE(QDir(books + folder).entryList({QStringLiteral("*.part")}).isEmpty())
        << folder.toStdString();
    datafile::BookCatalog catalog((books + folder + "/book.json").toStdU16String());
    EXPECT_FALSE(catalog.CheckBroken()) << folder.toStdString();
    EXPECT_FALSE(catalog.ReadString(u"count").empty()) << folder.toStdString();
  }
  return folders;
}

// Answers the folder pickers in order (nullopt: the user cancels) and records
// every dialog the window opened.
class ScriptedServices : public UiServices {
 public:
  struct FolderCall {
    QString caption;
    QString start;
  };

  bool BrowseFolder(QWidget*, const QString& caption, QString& folder) override {
    folder_calls.push_back({caption, folder});
    if (folder_answers.empty()) {
      ADD_FAILURE() << "unexpected folder picker: " << caption.toStdString();
      return false;
    }
    std::optional<QString> answer = folder_answers.front();
    folder_answers.pop_front();
    if (!answer) return false;
    folder = *answer;
    return true;
  }
  bool SaveFileName(QWidget*, const QString& caption, QString& path) override {
    save_calls.push_back({caption, path});
    if (save_answers.empty()) {
      ADD_FAILURE() << "unexpected save dialog: " << caption.toStdString();
      return false;
    }
    std::optional<QString> answer = save_answers.front();
    save_answers.pop_front();
    if (!answer) return false;
    path = *answer;
    return true;
  }
  void ShowMessage(QWidget*, const QString& text) override { messages.push_back(text); }
  void ShowError(QWidget*, const QString& text) override { errors.push_back(text); }

  std::deque<std::optional<QString>> folder_answers;
  std::vector<FolderCall> folder_calls;
  std::deque<std::optional<QString>> save_answers;
  std::vector<FolderCall> save_calls;
  std::vector<QString> messages;
  std::vector<QString> errors;
};

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.isValid());
    // No folder chosen before this test.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, temp_.filePath("settings"));
    saved_cwd_ = QDir::currentPath();
    form_ = std::make_unique<MainWindow>(services_);
    form_->show();
  }
  void TearDown() override {
    form_.reset();
    QDir::setCurrent(saved_cwd_);
  }

  template <typename T>
  T* Control(const char* name) {
    T* control = form_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return control;
  }
  QListWidget* List() { return Control<QListWidget>("CheckListBox1"); }
  QPlainTextEdit* Log() { return Control<QPlainTextEdit>("logMemo"); }
  QCheckBox* SelectAll() { return Control<QCheckBox>("chk1"); }

  void Click(const char* button) {
    QTest::mouseClick(Control<QPushButton>(button), Qt::LeftButton);
  }
  ImportThread* Thread() { return Control<ImportThread>("importThread"); }
  // Starts the import with the start button and waits until the window has
  // shown its end.
  void ImportAndWait() {
    QSignalSpy finished(form_.get(), &MainWindow::ImportFinished);
    Click("Button2");
    ASSERT_TRUE(form_->importing());
    ASSERT_TRUE(finished.wait(120000));
  }
  // Clicks the start button and, when that started an import, waits for its
  // end (a run its checks or the target library refuse shows an error).
  void StartAndSettle() {
    QSignalSpy finished(form_.get(), &MainWindow::ImportFinished);
    Click("Button2");
    if (form_->importing()) {
      ASSERT_TRUE(finished.wait(120000));
    }
  }
  // Starts the import and closes the window, as the user would, once the
  // progress bar's text satisfies `when`; true when the close happened.
  bool StartAndCloseWhen(const std::function<bool(const QString&)>& when) {
    QProgressBar* bar = Control<QProgressBar>("importProgress");
    bool closed = false;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, form_.get(), [&] {
      if (closed || !when(bar->text())) return;
      closed = true;
      form_->windowHandle()->close();
    });
    watch.start();
    ImportAndWait();
    watch.stop();
    return closed;
  }
  // Clicks the select-all box on its indicator.
  void ClickSelectAll() {
    QCheckBox* box = SelectAll();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }

  std::vector<QString> Items() {
    std::vector<QString> items;
    for (int i = 0; i < List()->count(); ++i) items.push_back(List()->item(i)->text());
    return items;
  }
  std::vector<bool> Checks() {
    std::vector<bool> checks;
    for (int i = 0; i < List()->count(); ++i)
      checks.push_back(List()->item(i)->checkState() == Qt::Checked);
    return checks;
  }
  QStringList LogLines() { return Log()->toPlainText().split(u'\n'); }
  // The log of the last import without its first line, which names the
  // target and the source (checked here).
  QStringList RunLines() {
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.value(0),
              Q(u"目标书库：%1；来源：%2").arg(form_->target_dir, form_->source_dir));
    return lines.mid(1);
  }

  // A folder with a copy of the sample library's database and no pages.
  QString DatabaseOnlyFolder(const char* name) {
    const QString folder = temp_.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(QFile::copy(kSample + "/pim.mdb", folder + "/pim.mdb"));
    QFile::setPermissions(folder + "/pim.mdb", QFile::ReadOwner | QFile::WriteOwner);
    return folder;
  }

  // A copy of the sample library, database and pages, to change.
  QString SampleCopy(const char* name) {
    const QString folder = temp_.filePath(QString::fromLatin1(name));
    QDirIterator files(kSample, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      const QString file = files.next();
      const QString copy = folder + file.mid(kSample.size());
      EXPECT_TRUE(QDir().mkpath(QFileInfo(copy).path()));
      EXPECT_TRUE(QFile::copy(file, copy)) << copy.toStdString();
      QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    }
    return folder;
  }

  void ListSample() {
    services_.folder_answers.push_back(kSample);
    Click("Button1");
    ASSERT_EQ(List()->count(), 5);
  }
  QString PickTarget(const char* name) {
    const QString target = temp_.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(QDir().mkpath(target));
    services_.folder_answers.push_back(target);
    Click("lblb1");
    return target;
  }

  QTemporaryDir temp_;
  QString saved_cwd_;
  ScriptedServices services_;
  std::unique_ptr<MainWindow> form_;
};

TEST_F(MainWindowTest, StartsEmptyWithTheCaptionsSizeAndFocusOrder) {
  EXPECT_EQ(form_->windowTitle(), Q(u"Orvell小说阅读器批量导入Dravik专用工具"));
  // Opens at the layout table's size, its smallest; it can grow.
  EXPECT_EQ(form_->size(), QSize(627, 434));
  EXPECT_EQ(form_->minimumSize(), QSize(627, 434));
  EXPECT_GT(form_->maximumWidth(), 627);
  EXPECT_GT(form_->maximumHeight(), 434);

  struct Expected {
    const char* name;
    const char16_t* text;
    QRect place;
  };
  const Expected controls[] = {
      {"Label2", u"第一步：请选择Orvell小说阅读器的安装目录：", {24, 80, 240, 13}},
      {"Label3", u"第二步：选择Dravikv5版本Dravik.exe所在的目录", {352, 80, 251, 13}},
      {"Label4", u"第三步：开始转换吧 >>>>>>>", {352, 141, 167, 13}},
      {"Label5", u"转换日志：", {352, 173, 60, 13}},
      {"Button1", u"选择目录", {24, 110, 265, 25}},
      {"Button3", u"?", {295, 110, 30, 25}},
      {"lblb1", u"选择目录", {527, 97, 75, 25}},
      {"Button2", u"开始转换", {527, 136, 75, 25}},
      {"chk1", u"全选，只有选中的文件才会导入", {24, 391, 301, 17}},
  };
  for (const Expected& c : controls) {
    QWidget* control = Control<QWidget>(c.name);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->property("text").toString(), Q(c.text)) << c.name;
    EXPECT_EQ(control->geometry(), c.place) << c.name;
  }
  QLabel* title = Control<QLabel>("Label1");
  EXPECT_EQ(title->text(), form_->windowTitle());
  EXPECT_EQ(title->pos(), QPoint(27, 16));
  EXPECT_EQ(Control<QListWidget>("CheckListBox1")->geometry(), QRect(24, 141, 301, 244));
  EXPECT_EQ(Control<QLineEdit>("v5DirEdit")->geometry(), QRect(352, 99, 169, 21));
  EXPECT_EQ(Log()->geometry(), QRect(353, 192, 250, 216));

  // Tab walks the controls in the window's order and wraps around.
  const char* order[] = {"CheckListBox1", "Button1", "v5DirEdit", "lblb1",        "Button2",
                         "logMemo",       "chk1",    "Button3",   "CheckListBox1"};
  QWidget* widget = Control<QWidget>(order[0]);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    do {
      widget = widget->nextInFocusChain();
    } while (widget->focusPolicy() == Qt::NoFocus || !widget->isVisible() || widget == form_.get());
    EXPECT_EQ(widget->objectName().toStdString(), order[i]) << "after " << order[i - 1];
  }

  EXPECT_TRUE(form_->source_dir.isEmpty());
  EXPECT_TRUE(form_->target_dir.isEmpty());
  EXPECT_EQ(List()->count(), 0);
  EXPECT_FALSE(SelectAll()->isChecked());
  EXPECT_TRUE(Log()->toPlainText().isEmpty());
  EXPECT_TRUE(Control<QLineEdit>("v5DirEdit")->text().isEmpty());
  EXPECT_TRUE(Control<QPushButton>("Button2")->isDefault());
}

TEST_F(MainWindowTest, ResizingGrowsTheListAndTheLogAndKeepsTheRestBesideThem) {
  const char* names[] = {"Label1", "Label2",  "Button1",   "Button3", "CheckListBox1", "logMemo",
                         "lblb1",  "Button2", "v5DirEdit", "chk1",    "importProgress"};
  std::map<std::string, QRect> was;
  for (const char* name : names) was[name] = Control<QWidget>(name)->geometry();
  auto now = [&](const char* name) { return Control<QWidget>(name)->geometry(); };

  form_->resize(627 + 300, 434 + 200);
  ASSERT_EQ(form_->size(), QSize(927, 634));
  // The title and the source step stay put.
  for (const char* name : {"Label1", "Label2", "Button1", "Button3"})
    EXPECT_EQ(now(name), was[name]) << name;
  // The list and the log take all the height and share the width.
  EXPECT_EQ(now("CheckListBox1"), was["CheckListBox1"].adjusted(0, 0, 100, 200));
  EXPECT_EQ(now("logMemo"), was["logMemo"].adjusted(100, 0, 300, 200));
  // The buttons beside the edit stay at the right edge, the select-all box
  // and the progress bar at the foot.
  EXPECT_EQ(now("lblb1"), was["lblb1"].translated(300, 0));
  EXPECT_EQ(now("Button2"), was["Button2"].translated(300, 0));
  EXPECT_EQ(now("v5DirEdit"), was["v5DirEdit"].adjusted(100, 0, 300, 0));
  EXPECT_EQ(now("chk1").topLeft(), was["chk1"].topLeft() + QPoint(0, 200));
  EXPECT_EQ(now("importProgress"), was["importProgress"].adjusted(0, 200, 300, 200));

  // Down to the smallest size, every control is back in its place.
  form_->resize(100, 100);
  EXPECT_EQ(form_->size(), QSize(627, 434));
  for (const char* name : names) EXPECT_EQ(now(name), was[name]) << name;
}

TEST_F(MainWindowTest, ListsTheSampleLibraryInDisplayOrderAllChecked) {
  // A typed path with ".." and no trailing separator.
  services_.folder_answers.push_back(
      QStringLiteral(ORVELL_EXAMPLES_DIR "/../examples/sample-library"));
  Click("Button1");

  ASSERT_EQ(services_.folder_calls.size(), 1u);
  EXPECT_EQ(services_.folder_calls[0].caption, QStringLiteral("Select Orvell Folder"));
  EXPECT_TRUE(services_.folder_calls[0].start.isEmpty());
  const std::vector<QString> expected = {Q(u"北巷来信||1002"), Q(u"听雨楼||1003"),
                                         Q(u"雾港灯塔-沈知远||1001"), Q(u"未竟之书||1004"),
                                         Q(u"双月记||1005")};
  EXPECT_EQ(Items(), expected);
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));
  EXPECT_TRUE(SelectAll()->isChecked());
  EXPECT_EQ(form_->source_dir, QFileInfo(kSample).canonicalFilePath() + "/");
  EXPECT_TRUE(QFileInfo(form_->source_dir + "pim.mdb").isFile());
  EXPECT_TRUE(services_.messages.empty());

  // Choosing again opens at the listed folder and lists from scratch.
  services_.folder_answers.push_back(form_->source_dir);
  Click("Button1");
  ASSERT_EQ(services_.folder_calls.size(), 2u);
  EXPECT_EQ(services_.folder_calls[1].start, form_->source_dir);
  EXPECT_EQ(Items(), expected);
}

TEST_F(MainWindowTest, SelectAllSetsEveryEntryAndAListingChecksThemAll) {
  ListSample();
  ClickSelectAll();  // checked -> unchecked
  EXPECT_FALSE(SelectAll()->isChecked());
  EXPECT_EQ(Checks(), std::vector<bool>(5, false));

  List()->item(3)->setCheckState(Qt::Checked);
  ClickSelectAll();  // unchecked -> checked
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));

  // With the box off, a new listing turns it on and every entry ends checked.
  ClickSelectAll();
  ListSample();
  EXPECT_TRUE(SelectAll()->isChecked());
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));
}

TEST_F(MainWindowTest, SelectAllFollowsTheEntries) {
  ListSample();
  // One entry unchecked: the box goes off and the other entries keep their
  // checks; checked again, the box comes back on.
  List()->item(1)->setCheckState(Qt::Unchecked);
  EXPECT_FALSE(SelectAll()->isChecked());
  EXPECT_EQ(Checks(), (std::vector<bool>{true, false, true, true, true}));
  List()->item(1)->setCheckState(Qt::Checked);
  EXPECT_TRUE(SelectAll()->isChecked());
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));

  // From off, a click checks every entry.
  List()->item(4)->setCheckState(Qt::Unchecked);
  ClickSelectAll();
  EXPECT_TRUE(SelectAll()->isChecked());
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));
}

TEST_F(MainWindowTest, AFolderWithoutTheDatabaseAsksAgain) {
  ListSample();
  const QString no_database = temp_.filePath("no-database");
  ASSERT_TRUE(QDir().mkpath(no_database));
  services_.folder_answers = {no_database, std::nullopt};
  Click("Button1");

  EXPECT_EQ(services_.messages,
            std::vector<QString>{Q(u"没有找到数据库文件：pim.mdb，请重新选择")});
  ASSERT_EQ(services_.folder_calls.size(), 3u);
  // The picker reopens at the folder just chosen.
  EXPECT_EQ(services_.folder_calls[2].caption, QStringLiteral("Select Orvell Folder"));
  EXPECT_EQ(services_.folder_calls[2].start, no_database + "/");
  EXPECT_EQ(List()->count(), 0);
  EXPECT_EQ(form_->source_dir, no_database + "/");
  // The refused folder is not remembered: the next window's picker opens at
  // the last folder that was listed.
  {
    MainWindow next(services_);
    services_.folder_answers.push_back(std::nullopt);
    QTest::mouseClick(next.findChild<QPushButton*>("Button1"), Qt::LeftButton);
    EXPECT_EQ(services_.folder_calls.back().start, kSample + "/");
  }

  // Confirming the second time with a good folder lists it.
  services_.folder_answers = {no_database, kSample};
  Click("Button1");
  EXPECT_EQ(List()->count(), 5);
  EXPECT_EQ(services_.messages.size(), 2u);
}

TEST_F(MainWindowTest, FindsTheDatabaseInAnyLetterCase) {
  // A library copied from Windows may carry the name in capitals.
  const QString library = DatabaseOnlyFolder("upper-case");
  ASSERT_TRUE(QFile::rename(library + "/pim.mdb", library + "/PIM.MDB"));
  services_.folder_answers.push_back(library);
  Click("Button1");
  EXPECT_EQ(List()->count(), 5);
  EXPECT_TRUE(services_.messages.empty());
}

TEST_F(MainWindowTest, AFolderThatDoesNotExistLeavesTheListEmptyWithoutAMessage) {
  ListSample();
  services_.folder_answers.push_back(temp_.filePath("missing"));
  Click("Button1");
  EXPECT_EQ(List()->count(), 0);
  EXPECT_TRUE(services_.messages.empty());
  // The picker clears a folder that no longer exists before it opens, and
  // opens at the last folder listed.
  services_.folder_answers.push_back(std::nullopt);
  Click("Button1");
  EXPECT_EQ(services_.folder_calls.back().start, kSample + "/");
  EXPECT_TRUE(form_->source_dir.isEmpty());
}

TEST_F(MainWindowTest, PickersStartAtTheFolderChosenLastTime) {
  ListSample();
  const QString target = PickTarget("target");

  // The next window starts with both folders empty; its pickers open at the
  // folders chosen in the last one, and cancelling leaves the folders empty.
  form_ = std::make_unique<MainWindow>(services_);
  form_->show();
  EXPECT_TRUE(form_->source_dir.isEmpty());
  EXPECT_TRUE(form_->target_dir.isEmpty());
  services_.folder_answers = {std::nullopt, std::nullopt};
  Click("Button1");
  Click("lblb1");
  ASSERT_EQ(services_.folder_calls.size(), 4u);
  EXPECT_EQ(services_.folder_calls[2].start, kSample + "/");
  EXPECT_EQ(services_.folder_calls[3].start, target + "/");
  EXPECT_TRUE(form_->source_dir.isEmpty());
  EXPECT_TRUE(form_->target_dir.isEmpty());
  EXPECT_EQ(List()->count(), 0);
  EXPECT_TRUE(Control<QLineEdit>("v5DirEdit")->text().isEmpty());

  // A folder chosen last time that is gone opens the picker at its default.
  ASSERT_TRUE(QDir(target).removeRecursively());
  services_.folder_answers = {std::nullopt};
  Click("lblb1");
  EXPECT_TRUE(services_.folder_calls.back().start.isEmpty());
  // A folder variable that is set wins over the one chosen last time.
  services_.folder_answers = {kSample, std::nullopt};
  Click("Button1");
  const QString other = temp_.filePath("other");
  ASSERT_TRUE(QDir().mkpath(other));
  services_.folder_answers = {other};
  Click("lblb1");
  services_.folder_answers = {std::nullopt};
  Click("Button1");
  EXPECT_EQ(services_.folder_calls.back().start, form_->source_dir);
}

TEST_F(MainWindowTest, TargetPickerKeepsOneTrailingSeparatorAndCancelClears) {
  QLineEdit* edit = Control<QLineEdit>("v5DirEdit");
  const QString target = temp_.filePath("target");
  ASSERT_TRUE(QDir().mkpath(target));
  for (const QString& answer : {target, target + "/", target + "/./"}) {
    services_.folder_answers.push_back(answer);
    Click("lblb1");
    EXPECT_EQ(form_->target_dir, target + "/") << answer.toStdString();
    EXPECT_EQ(edit->text(), target + "/");
  }
  EXPECT_EQ(services_.folder_calls.back().caption, QStringLiteral("Dravik V5 Folder"));
  EXPECT_EQ(services_.folder_calls.back().start, target + "/");

  // Cancelled: no target, and the edit shows none.
  services_.folder_answers.push_back(std::nullopt);
  Click("lblb1");
  EXPECT_TRUE(form_->target_dir.isEmpty());
  EXPECT_TRUE(edit->text().isEmpty());
}

TEST_F(MainWindowTest, TheTargetEditShowsWhereTheImportWritesAndTakesNoTyping) {
  ListSample();
  const QString picked = PickTarget("picked");
  const QString typed = temp_.filePath("typed");
  ASSERT_TRUE(QDir().mkpath(typed));
  QLineEdit* edit = Control<QLineEdit>("v5DirEdit");
  EXPECT_TRUE(edit->isReadOnly());
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, typed);
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), picked + "/");
  ImportAndWait();

  // The import wrote where the edit shows, and its log's first line says so
  // (RunLines); nothing went into the other folder.
  EXPECT_EQ(RunLines().back(), kFinalLine);
  EXPECT_EQ(form_->target_dir, edit->text());
  EXPECT_EQ(QDir(picked + "/book").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
  EXPECT_TRUE(QDir(typed).isEmpty());
}

TEST_F(MainWindowTest, HelpButtonShowsTheFourLines) {
  Click("Button3");
  ASSERT_EQ(services_.messages.size(), 1u);
  EXPECT_EQ(
      services_.messages[0],
      Q(u"请选择Orvell小说阅读器的安装目录\r\n一般会安装在以下几种路径\r\n"
        u"C:\\Program Files\\Orvell小说阅读器\\\r\nC:\\Program Files (x86)\\Orvell小说阅读器\\"));
}

TEST_F(MainWindowTest, StartChecksTheFoldersAndTheListFirst) {
  Log()->setPlainText(QStringLiteral("earlier line"));

  // No source folder: message, then the source picker; no import.
  services_.folder_answers.push_back(std::nullopt);
  Click("Button2");
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择v3版本目录")});
  ASSERT_EQ(services_.folder_calls.size(), 1u);
  EXPECT_EQ(services_.folder_calls[0].caption, QStringLiteral("Select Orvell Folder"));
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));

  // No source folder, picker confirmed: the books are listed, still no
  // import; the log of the last run goes with the folder it ran on.
  services_.messages.clear();
  services_.folder_answers.push_back(kSample);
  Click("Button2");
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择v3版本目录")});
  EXPECT_EQ(List()->count(), 5);
  EXPECT_FALSE(form_->importing());
  EXPECT_TRUE(Log()->toPlainText().isEmpty());

  // A database without books: the list stays empty.
  const QString empty_library = temp_.filePath("empty-library");
  ASSERT_TRUE(QDir().mkpath(empty_library));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(ORVELL_TESTDATA_DIR "/db/empty.mdb"), empty_library + "/pim.mdb"));
  services_.folder_answers.push_back(empty_library);
  Click("Button1");
  ASSERT_EQ(List()->count(), 0);
  services_.messages.clear();
  Log()->setPlainText(QStringLiteral("earlier line"));
  Click("Button2");
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择正确的小说阅读器目录")});
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));
  EXPECT_EQ(services_.folder_calls.size(), 3u);
}

TEST_F(MainWindowTest, StartWithoutSourceListsTheAskedFolderAsTheSourceButtonDoes) {
  // The asked folder lacks the database: the listing refuses it and asks
  // again, then lists the second answer; still no import.
  const QString no_database = temp_.filePath("no-database");
  ASSERT_TRUE(QDir().mkpath(no_database));
  Log()->setPlainText(QStringLiteral("earlier line"));
  services_.folder_answers = {no_database, kSample};
  Click("Button2");
  EXPECT_EQ(services_.messages,
            (std::vector<QString>{Q(u"请选择v3版本目录"),
                                  Q(u"没有找到数据库文件：pim.mdb，请重新选择")}));
  ASSERT_EQ(services_.folder_calls.size(), 2u);
  EXPECT_TRUE(services_.folder_calls[0].start.isEmpty());
  EXPECT_EQ(services_.folder_calls[1].caption, QStringLiteral("Select Orvell Folder"));
  EXPECT_EQ(services_.folder_calls[1].start, no_database + "/");
  EXPECT_EQ(List()->count(), 5);
  EXPECT_EQ(form_->source_dir, kSample + "/");
  EXPECT_FALSE(form_->importing());
  EXPECT_TRUE(Log()->toPlainText().isEmpty());
}

TEST_F(MainWindowTest, StartWithoutTargetAsksForItThenImports) {
  ListSample();
  services_.messages.clear();
  const QString target = temp_.filePath("asked-target");
  ASSERT_TRUE(QDir().mkpath(target));
  services_.folder_answers.push_back(target);
  ImportAndWait();
  // The box after the import counts 北巷来信, which lacks a page.
  EXPECT_EQ(services_.messages, (std::vector<QString>{Q(u"请选择正确的v5版本目录"),
                                                      Q(u"1 本书不完整。原因见转换日志。")}));
  EXPECT_EQ(services_.folder_calls.back().caption, QStringLiteral("Dravik V5 Folder"));
  EXPECT_EQ(form_->target_dir, target + "/");
  EXPECT_EQ(Control<QLineEdit>("v5DirEdit")->text(), target + "/");
  EXPECT_EQ(RunLines().back(), kFinalLine);
  EXPECT_TRUE(QFileInfo(target + "/book").isDir());
}

TEST_F(MainWindowTest, CancellingTheAskedTargetStartsNothing) {
  ListSample();
  const QString cwd = temp_.filePath("cwd");
  ASSERT_TRUE(QDir().mkpath(cwd));
  ASSERT_TRUE(QDir::setCurrent(cwd));
  Log()->setPlainText(QStringLiteral("earlier line"));
  services_.folder_answers.push_back(std::nullopt);
  Click("Button2");
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择正确的v5版本目录")});
  EXPECT_TRUE(form_->target_dir.isEmpty());
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));
  EXPECT_TRUE(services_.errors.empty());
  EXPECT_TRUE(QDir(cwd).isEmpty());
  EXPECT_TRUE(Control<QPushButton>("Button2")->isEnabled());
}

TEST_F(MainWindowTest, ImportsTheCheckedBooksWithOneLinePerBook) {
  ListSample();
  const QString target = PickTarget("target");
  List()->item(0)->setCheckState(Qt::Unchecked);  // 北巷来信
  Log()->setPlainText(QStringLiteral("earlier line"));
  ImportAndWait();

  EXPECT_TRUE(services_.errors.empty());
  const QStringList lines = RunLines();
  // The earlier line is gone; the line naming the folders, one result line
  // per checked book, in list order, then the final line.
  const QStringList expected = {Q(u"转换成功：听雨楼"), Q(u"转换成功：雾港灯塔-沈知远"),
                                Q(u"转换成功：未竟之书"), Q(u"转换成功：双月记"), kFinalLine};
  EXPECT_EQ(lines, expected) << Log()->toPlainText().toStdString();
  EXPECT_EQ(QDir(target + "/book").entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 4);

  // The bar ends full with the command line's summary line; nothing failed,
  // so no message box and no entry marked.
  QProgressBar* bar = Control<QProgressBar>("importProgress");
  EXPECT_EQ(bar->value(), bar->maximum());
  const QRegularExpression summary(
      Q(u"^成功 4 本，不完整 0 本，未找到 0 本，失败 0 本；章节 11，已写正文 11，缺少网页 0；用时 "
        u"\\d+\\.\\d "
        u"秒$"));
  EXPECT_TRUE(summary.match(bar->text()).hasMatch()) << bar->text().toStdString();
  EXPECT_TRUE(services_.messages.empty());
  for (int i = 0; i < List()->count(); ++i) EXPECT_FALSE(MainWindow::Mark(*List()->item(i)));
  EXPECT_FALSE(Control<QAction>("checkFailedAction")->isEnabled());
  EXPECT_FALSE(Control<QAction>("checkIncompleteAction")->isEnabled());

  if (const QString shot = qEnvironmentVariable("ORVELL_SCREENSHOT"); !shot.isEmpty()) {
    EXPECT_TRUE(form_->grab().save(shot, "PNG")) << shot.toStdString();
  }
}

TEST_F(MainWindowTest, EachBookStateHasItsMarkAndTheBoxCountsThem) {
  // 北巷来信 lacks a page and 双月记 its whole page folder (incomplete);
  // 听雨楼's catalog is not a data file (failed); an entry whose NovelID the
  // database does not hold (not found); the other two convert whole.
  const QString library = SampleCopy("library");
  ASSERT_TRUE(QDir(library + "/chm/1005").removeRecursively());
  services_.folder_answers.push_back(library);
  Click("Button1");
  ASSERT_EQ(List()->count(), 5);
  const QString target = PickTarget("target");
  ASSERT_TRUE(QDir().mkpath(target + "/book/c183a2107d5393a7"));
  QFile garbage(target + "/book/c183a2107d5393a7/book.json");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("garbage");
  garbage.close();
  form_->AddBook(u"9999", u"幽灵书");
  const std::vector<QString> items = Items();
  ImportAndWait();

  EXPECT_EQ(services_.messages,
            std::vector<QString>{
                Q(u"1 本书转换失败，1 本书在数据库中未找到，2 本书不完整。原因见转换日志。")});
  const QString bar = Control<QProgressBar>("importProgress")->text();
  EXPECT_TRUE(bar.startsWith(Q(u"成功 2 本，不完整 2 本，未找到 1 本，失败 1 本；")))
      << bar.toStdString();
  const QString not_a_catalog =
      QStringLiteral("Error DataFile Format \"%1/book/c183a2107d5393a7/book.json\"").arg(target);

  // The entries keep their text; each book that did not end complete is
  // marked, with why in the tooltip.
  EXPECT_EQ(Items(), items);
  struct Expected {
    int row;
    std::optional<BookState> mark;
    QString tooltip_start;
  };
  const Expected marks[] = {
      {0, BookState::Incomplete, Q(u"缺少网页 1 页\n缺少网页的章节：\n第三封信")},
      {1, BookState::Failed, not_a_catalog},
      {2, std::nullopt, QString()},
      {3, std::nullopt, QString()},
      {4, BookState::Incomplete, Q(u"缺少网页 ")},
      {5, BookState::NotFound, Q(u"数据库的 book_novel 表中没有 NovelID 为 9999 的书")},
  };
  const QColor red = List()->item(1)->foreground().color();
  for (const Expected& m : marks) {
    const QListWidgetItem* item = List()->item(m.row);
    EXPECT_EQ(MainWindow::Mark(*item), m.mark) << m.row;
    EXPECT_TRUE(item->toolTip().startsWith(m.tooltip_start))
        << m.row << item->toolTip().toStdString();
    EXPECT_EQ(item->toolTip().isEmpty(), !m.mark) << m.row;
    EXPECT_EQ(item->data(Qt::ForegroundRole).isValid(), m.mark.has_value()) << m.row;
    // Failed and not found share the failure's colour; incomplete has its own.
    if (m.mark) {
      EXPECT_EQ(item->foreground().color() == red, MainWindow::MarkedFailed(*item)) << m.row;
    }
  }

  // The list's context menu checks only the failed books, or only the
  // incomplete ones.
  QAction* check_failed = Control<QAction>("checkFailedAction");
  QAction* check_incomplete = Control<QAction>("checkIncompleteAction");
  EXPECT_EQ(List()->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_EQ(List()->actions(), (QList<QAction*>{check_failed, check_incomplete}));
  EXPECT_EQ(check_failed->text(), Q(u"只勾选失败的书"));
  EXPECT_EQ(check_incomplete->text(), Q(u"只勾选不完整的书"));
  ASSERT_TRUE(check_incomplete->isEnabled());
  check_incomplete->trigger();
  EXPECT_EQ(Checks(), (std::vector<bool>{true, false, false, false, true, false}));
  ASSERT_TRUE(check_failed->isEnabled());
  check_failed->trigger();
  EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false, false, false, true}));
  EXPECT_FALSE(SelectAll()->isChecked());

  // Retried with the catalog removed, 听雨楼 converts and loses its mark; the
  // marks of the books not retried go too.
  ASSERT_TRUE(QFile::remove(target + "/book/c183a2107d5393a7/book.json"));
  services_.messages.clear();
  ImportAndWait();
  EXPECT_EQ(RunLines(),
            (QStringList{Q(u"转换成功：听雨楼"), Q(u"转换失败：幽灵书, 9999"), kFinalLine}));
  for (int row : {0, 1, 4}) EXPECT_FALSE(MainWindow::Mark(*List()->item(row))) << row;
  EXPECT_TRUE(List()->item(1)->toolTip().isEmpty());
  EXPECT_EQ(MainWindow::Mark(*List()->item(5)), BookState::NotFound);
  EXPECT_FALSE(check_incomplete->isEnabled());
  EXPECT_EQ(services_.messages,
            std::vector<QString>{Q(u"1 本书在数据库中未找到。原因见转换日志。")});

  // Another target folder: the last run's marks, log and summary go.
  PickTarget("other-target");
  EXPECT_FALSE(MainWindow::Mark(*List()->item(5)));
  EXPECT_FALSE(check_failed->isEnabled());
  EXPECT_TRUE(Log()->toPlainText().isEmpty());
  EXPECT_TRUE(Control<QProgressBar>("importProgress")->text().isEmpty());
}

TEST_F(MainWindowTest, TheImportTakesTheBookIdFromTheEntryNotFromItsText) {
  ListSample();
  const QString target = PickTarget("target");
  ClickSelectAll();  // every entry unchecked
  // A name holding the separator: split at "||", the text would give the id
  // "雨楼".
  form_->AddBook(u"1003", u"听||雨楼");
  QListWidgetItem* item = List()->item(5);
  EXPECT_EQ(item->text(), Q(u"听||雨楼||1003"));
  EXPECT_EQ(MainWindow::BookId(*item), u"1003");
  ImportAndWait();
  EXPECT_EQ(RunLines(), (QStringList{Q(u"转换成功：听||雨楼"), kFinalLine}));
  EXPECT_FALSE(MainWindow::Mark(*item));
  EXPECT_TRUE(QFileInfo(target + "/book/c183a2107d5393a7/book.json").isFile());
}

TEST_F(MainWindowTest, TheLogIsReadOnlyAndItsMenuCopiesSelectsAndSaves) {
  ListSample();
  PickTarget("target");
  ImportAndWait();
  const QString log = Log()->toPlainText();
  ASSERT_EQ(LogLines().back(), kFinalLine);

  // Typing, pasting and undoing change nothing.
  EXPECT_TRUE(Log()->isReadOnly());
  Log()->setFocus();
  QTest::keyClicks(Log(), QStringLiteral("typed"));
  QTest::keyClick(Log(), Qt::Key_Backspace);
  QTest::keyClick(Log(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Log()->toPlainText(), log);

  // The menu: copy, select all, save, in that order and in Chinese.
  EXPECT_EQ(Log()->contextMenuPolicy(), Qt::ActionsContextMenu);
  QStringList texts;
  for (const QAction* action : Log()->actions()) texts << action->text();
  EXPECT_EQ(texts, (QStringList{Q(u"复制"), Q(u"全选"), Q(u"保存日志…")}));
  QAction* copy = Control<QAction>("copyLogAction");
  EXPECT_FALSE(copy->isEnabled());  // nothing selected yet
  Control<QAction>("selectLogAction")->trigger();
  EXPECT_EQ(Log()->textCursor().selectedText().replace(QChar::ParagraphSeparator, u'\n'), log);
  EXPECT_TRUE(copy->isEnabled());

  // Saving writes the lines as UTF-8, one per line; cancelling writes nothing.
  // The dialog opens in the documents folder (or home, without one), never
  // in a folder of the import, and then where the log was saved last.
  const QString file = temp_.filePath(Q(u"日志.txt"));
  services_.save_answers = {std::nullopt, file, std::nullopt};
  Control<QAction>("saveLogAction")->trigger();
  EXPECT_FALSE(QFileInfo::exists(file));
  Control<QAction>("saveLogAction")->trigger();
  Control<QAction>("saveLogAction")->trigger();
  ASSERT_EQ(services_.save_calls.size(), 3u);
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString first_folder = QFileInfo(documents).isDir() ? documents : QDir::homePath();
  EXPECT_EQ(QFileInfo(services_.save_calls[0].start).absolutePath(), first_folder);
  EXPECT_TRUE(services_.save_calls[0].start.endsWith(QStringLiteral(".txt")));
  EXPECT_EQ(QFileInfo(services_.save_calls[2].start).absolutePath(), temp_.path());
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), (log + "\n").toUtf8());
  EXPECT_TRUE(services_.errors.empty());
}

TEST_F(MainWindowTest, WhileImportingTheControlsAreDisabledAndTheLogFollowsOnlyAtItsEnd) {
  ListSample();
  PickTarget("target");
  // A short log pane, so that the lines of an import overflow it.
  Log()->setFixedHeight(40);
  QScrollBar* scroll = Log()->verticalScrollBar();

  // The start button returns with the import running on its thread: the
  // controls are disabled and clicks on them open nothing.
  int progress = 0;
  QObject::connect(Control<QProgressBar>("importProgress"), &QProgressBar::valueChanged,
                   form_.get(), [&](int value) {
                     if (form_->importing()) progress = std::max(progress, value);
                   });
  QSignalSpy finished(form_.get(), &MainWindow::ImportFinished);
  Click("Button2");
  ASSERT_TRUE(form_->importing());
  const char* controls[] = {"Button1", "Button2", "Button3", "lblb1", "CheckListBox1", "chk1"};
  for (const char* name : controls) EXPECT_FALSE(Control<QWidget>(name)->isEnabled()) << name;
  const std::size_t pickers = services_.folder_calls.size();
  Click("Button1");
  Click("lblb1");
  ClickSelectAll();
  EXPECT_EQ(services_.folder_calls.size(), pickers);
  ASSERT_TRUE(finished.wait(60000));

  EXPECT_GT(progress, 0);
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));
  EXPECT_FALSE(form_->importing());
  for (const char* name : controls) EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
  // Left at its end, the log followed the newest line.
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());

  // Scrolled back to its top once two lines are in, it stays there.
  bool scrolled = false;
  QObject::connect(Thread(), &ImportThread::LogLine, form_.get(), [&] {
    if (!scrolled && Log()->blockCount() >= 2) {
      scrolled = true;
      scroll->setValue(0);
    }
  });
  ImportAndWait();
  ASSERT_TRUE(scrolled);
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), 0);
}

TEST_F(MainWindowTest, TheFocusedButtonAnswersEnterAndSpaceAndEnterElsewhereStarts) {
  const std::pair<Qt::Key, const char*> keys[] = {
      {Qt::Key_Return, "Return"}, {Qt::Key_Enter, "Enter"}, {Qt::Key_Space, "Space"}};
  QPushButton* help = Control<QPushButton>("Button3");
  for (const auto& [key, name] : keys) {
    services_.messages.clear();
    help->setFocus();
    QTest::keyClick(help, key);
    EXPECT_EQ(services_.messages.size(), 1u) << name;
  }
  // Enter on the list (a control that does not take it) presses "开始转换":
  // its first check asks for the source folder.
  services_.messages.clear();
  services_.folder_answers.push_back(std::nullopt);
  List()->setFocus();
  QTest::keyClick(List(), Qt::Key_Return);
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择v3版本目录")});
  EXPECT_EQ(services_.folder_calls.size(), 1u);
}

TEST_F(MainWindowTest, ClosingDuringAnImportStopsItOffTheWindowsThreadAndNamesTheBookNotKept) {
  // One job, so that the close arrives right after that chapter.
  form_->import_jobs = 1;
  ListSample();
  const QString target = PickTarget("target");
  // Every report comes from a thread other than the window's. The user
  // closes the window while the third book (雾港灯塔, six chapters) has
  // finished its second chapter: the run waits for the close to be handled,
  // then sees the stop request.
  std::atomic<bool> all_off_window_thread{true};
  std::atomic<int> reports{0};
  QThread* window_thread = QThread::currentThread();
  auto off_window_thread = [&] {
    ++reports;
    if (QThread::currentThread() == window_thread) all_off_window_thread = false;
  };
  QObject::connect(Thread(), &ImportThread::LogLine, Thread(), off_window_thread,
                   Qt::DirectConnection);
  QObject::connect(Thread(), &ImportThread::BookEnded, Thread(), off_window_thread,
                   Qt::DirectConnection);
  QObject::connect(
      Thread(), &ImportThread::Progress, Thread(),
      [&](const ImportProgress& progress) {
        off_window_thread();
        if (progress.book_index == 2 && progress.chapter_index == 2) {
          QMetaObject::invokeMethod(
              form_.get(), [&] { form_->windowHandle()->close(); }, Qt::BlockingQueuedConnection);
        }
      },
      Qt::DirectConnection);
  testing::internal::CaptureStderr();
  ImportAndWait();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_GT(reports.load(), 0);
  EXPECT_TRUE(all_off_window_thread.load());

  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->importing());
  // The log says at the close that the import is stopping, then what the
  // stop left out; standard error says the same, the window being gone.
  const QString notice = Q(u"导入已中止，没有保留的书：雾港灯塔-沈知远；未开始 2 本");
  const QStringList lines = RunLines();
  EXPECT_EQ(lines.mid(0, 4), (QStringList{Q(u"北巷来信：缺少网页 1 页：第三封信"),
                                          Q(u"转换成功：北巷来信"), Q(u"转换成功：听雨楼"),
                                          Q(u"正在中止导入：正在转换的书不会保留，窗口随后关闭")}))
      << Log()->toPlainText().toStdString();
  EXPECT_TRUE(
      lines.contains(Q(u"转换中止：雾港灯塔-沈知远，已转换 2/6 章，未保留，下次导入会重新转换")));
  EXPECT_TRUE(lines.contains(Q(u"导入已中止")));
  EXPECT_EQ(lines.back(), notice);
  EXPECT_NE(said.find(notice.toStdString()), std::string::npos) << said;
  EXPECT_EQ(MainWindow::Mark(*List()->item(2)), BookState::Stopped);
  EXPECT_TRUE(List()->item(2)->toolTip().contains(Q(u"没有保留")))
      << List()->item(2)->toolTip().toStdString();
  for (int row : {3, 4}) EXPECT_FALSE(MainWindow::Mark(*List()->item(row))) << row;

  // Every catalog left opens and reads back, no working copy is left, and
  // the books after the stopped one were not started.
  const QString books = target + "/book/";
  EXPECT_EQ(ExpectWholeCatalogs(books).size(), 2);
  EXPECT_FALSE(QFileInfo::exists(books + "60c7e7dc6085f0dc"));  // 雾港灯塔, not kept
  EXPECT_FALSE(QFileInfo::exists(books + "545552b96166b25f"));  // 未竟之书
  EXPECT_FALSE(QFileInfo::exists(books + "94d6c69977c99531"));  // 双月记

  // Opened again, the window imports the whole library.
  QObject::disconnect(Thread(), nullptr, Thread(), nullptr);
  form_->show();
  ImportAndWait();
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(RunLines().back(), kFinalLine);
  EXPECT_EQ(RunLines().size(), 7);  // the line of 北巷来信's missing page included
  EXPECT_EQ(QDir(books).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
  datafile::BookCatalog catalog((books + "60c7e7dc6085f0dc/book.json").toStdU16String());
  EXPECT_EQ(catalog.ReadString(u"count"), u"6");
}

TEST_F(MainWindowTest, ClosingTheWindowStopsAnImportOnSeveralJobs) {
  // The benchmark library (300 books of 200 chapters, empty page folders).
  const QString source = temp_.filePath(QStringLiteral("large"));
  ASSERT_TRUE(QDir().mkpath(source));
  ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELL_BENCH_DATA_DIR "/large.mdb"), source + "/pim.mdb"));
  for (int b = 1; b <= 300; ++b) {
    ASSERT_TRUE(QDir().mkpath(source + QStringLiteral("/chm/B%1").arg(b, 4, 10, QChar(u'0'))));
  }
  services_.folder_answers.push_back(source);
  Click("Button1");
  ASSERT_EQ(List()->count(), 300);
  const QString target = PickTarget("target");
  form_->import_jobs = 3;

  // Closed once the bar has reached the third book.
  const QRegularExpression book(Q(u"^第 (\\d+)/300 本"));
  ASSERT_TRUE(StartAndCloseWhen([&](const QString& text) {
    const QRegularExpressionMatch match = book.match(text);
    return match.hasMatch() && match.captured(1).toInt() >= 3;
  }));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->importing());
  // A line per book taken up, in list order (its result, or the stopped
  // line: at most one per job), then the stopped run's last line and what
  // the stop left out; the lines naming the books' missing pages and the
  // one the close wrote aside.
  QStringList lines = RunLines();
  lines.removeIf([](const QString& line) {
    return line.contains(Q(u"：缺少网页 ")) || line.startsWith(Q(u"正在中止导入："));
  });
  ASSERT_GE(lines.size(), 4);
  ASSERT_LT(lines.size(), 302);
  EXPECT_TRUE(lines.takeLast().startsWith(Q(u"导入已中止，")))
      << Log()->toPlainText().toStdString();
  EXPECT_EQ(lines.back(), Q(u"导入已中止"));
  int stopped = 0;
  for (int i = 0; i + 1 < lines.size(); ++i) {
    const QString name = Q(u"基准书B%1-作者B%1").arg(i + 1, 4, 10, QChar(u'0'));
    if (lines[i].startsWith(Q(u"转换中止：") + name + Q(u"，已转换 "))) {
      ++stopped;
    } else {
      EXPECT_EQ(lines[i], Q(u"转换成功：") + name);
    }
  }
  EXPECT_LE(stopped, 3);
  // One folder per book converted (the stopped ones are not kept), every
  // catalog whole, no working copy.
  const QString books = target + "/book/";
  EXPECT_EQ(ExpectWholeCatalogs(books).size(), lines.size() - 1 - stopped);
}

TEST_F(MainWindowTest, AnUnreadableDatabaseAtStartShowsTheErrorAndKeepsTheLog) {
  const QString library = DatabaseOnlyFolder("library");
  services_.folder_answers.push_back(library);
  Click("Button1");
  ASSERT_EQ(List()->count(), 5);
  PickTarget("target");
  QFile database(library + "/pim.mdb");
  ASSERT_TRUE(database.open(QIODevice::WriteOnly | QIODevice::Truncate));
  database.write("not a database");
  database.close();
  Log()->setPlainText(QStringLiteral("earlier line"));

  StartAndSettle();
  ASSERT_EQ(services_.errors.size(), 1u);
  EXPECT_FALSE(services_.errors[0].isEmpty());
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));
  EXPECT_TRUE(Control<QPushButton>("Button2")->isEnabled());
}

TEST_F(MainWindowTest, ATargetThatIsAFileIsRefusedOnceBeforeAnyBook) {
  ListSample();
  const QString file = temp_.filePath("plain-file");
  QFile plain(file);
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  services_.folder_answers.push_back(file);
  Click("lblb1");
  ASSERT_EQ(form_->target_dir, file + "/");
  Log()->setPlainText(QStringLiteral("earlier line"));
  StartAndSettle();

  ASSERT_EQ(services_.errors.size(), 1u);
  EXPECT_EQ(services_.errors[0],
            QStringLiteral("Cannot create folder \"%1/book/\". Not a directory").arg(file));
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));
  EXPECT_TRUE(Control<QPushButton>("Button2")->isEnabled());
}

TEST_F(MainWindowTest, ADamagedDatabaseKeepsTheListedEntriesAndShowsItsMessage) {
  struct Case {
    const char* name;
    const char* fixture;
    int entries;
    const char* said;  // part of the message
  };
  const Case cases[] = {
      {"chapter table with unreadable rows", "damaged-chapter-row.mdb", 5, "'book_NovelContent'"},
      {"NULL name part-way", "listing-null.mdb", 1, "NULL"},
      {"no tables", "no-tables.mdb", 0, "book_novel"},
  };
  for (const Case& c : cases) {
    const QString library = temp_.filePath(QString::fromLatin1(c.fixture));
    ASSERT_TRUE(QDir().mkpath(library));
    const QString database = library + "/pim.mdb";
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELL_TESTDATA_DIR "/db/") + c.fixture, database));
    services_.errors.clear();
    services_.folder_answers.push_back(library);
    Click("Button1");

    EXPECT_EQ(List()->count(), c.entries) << c.name;
    EXPECT_EQ(Checks(), std::vector<bool>(static_cast<std::size_t>(c.entries), true)) << c.name;
    // The same text the command line prints after "the listing failed: ".
    SourceLibrary library_again;
    std::string expected;
    EXPECT_FALSE(ListBooks(
        library_again, database.toStdU16String(),
        [](const std::u16string&, const std::u16string&) {}, &expected));
    ASSERT_EQ(services_.errors.size(), 1u) << c.name;
    EXPECT_EQ(services_.errors[0].toStdString(), expected) << c.name;
    EXPECT_NE(expected.find(c.said), std::string::npos) << c.name << ": " << expected;
    EXPECT_TRUE(services_.messages.empty()) << c.name;
  }
}

TEST_F(MainWindowTest, EntriesAreThirteenPixelsHigh) {
  ListSample();
  for (int i = 0; i < List()->count(); ++i) {
    const QRect place = List()->visualItemRect(List()->item(i));
    EXPECT_EQ(place.height(), 13) << i;
    EXPECT_EQ(place.top(), List()->visualItemRect(List()->item(0)).top() + 13 * i) << i;
  }
}

TEST(MainWindowCreate, TheTargetEditStartsEmptyEvenBesideTheTargetReadersProgram) {
  // The edit shows only the folder an import would use; the target reader's
  // program in the working directory chooses none.
  const QString saved = QDir::currentPath();
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  QFile marker(temp.filePath(QStringLiteral("DRAVIK.EXE")));
  ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
  marker.close();
  ASSERT_TRUE(QDir::setCurrent(temp.path()));
  {
    ScriptedServices services;
    MainWindow form(services);
    EXPECT_TRUE(form.findChild<QLineEdit*>("v5DirEdit")->text().isEmpty());
    EXPECT_TRUE(form.target_dir.isEmpty());
    EXPECT_TRUE(form.source_dir.isEmpty());
  }
  QDir::setCurrent(saved);
}

TEST(RunWindow, TheApplicationHasItsIconDesktopFileNameAndQtsChineseTexts) {
  SetUpApplication();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(kDesktopId));
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  ScriptedServices services;
  MainWindow form(services);
  EXPECT_FALSE(form.windowIcon().isNull());
  EXPECT_FALSE(form.windowIcon().pixmap(32, 32).isNull());

  // Qt's own texts (here a dialog button) under a Chinese locale.
  QTranslator chinese;
  ASSERT_TRUE(LoadQtTranslations(chinese, QLocale(QLocale::Chinese, QLocale::China)));
  EXPECT_EQ(chinese.translate("QPlatformTheme", "Cancel"), Q(u"取消"));
}

TEST(RunWindow, WithoutADisplayPointsAtTheCommandLine) {
  const char* names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  std::vector<std::pair<QByteArray, bool>> saved;
  for (const char* name : names) {
    saved.emplace_back(qgetenv(name), qEnvironmentVariableIsSet(name));
    qunsetenv(name);
  }
  EXPECT_FALSE(HaveDisplay());
  int argc = 1;
  char program[] = "orvell-convert";
  char* argv[] = {program, nullptr};
  testing::internal::CaptureStderr();
  const int code = RunWindow(argc, argv);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(said.find("no display"), std::string::npos) << said;
  EXPECT_NE(said.find("orvell-convert --help"), std::string::npos) << said;

  // A platform named explicitly counts as a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  EXPECT_TRUE(HaveDisplay());
  for (std::size_t i = 0; i < std::size(names); ++i) {
    if (saved[i].second) {
      qputenv(names[i], saved[i].first);
    } else {
      qunsetenv(names[i]);
    }
  }
}

}  // namespace
}  // namespace orvell::app
