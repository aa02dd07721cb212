// The main window driven through its real widgets. The folder pickers and
// message boxes answer from a script (ScriptedServices); everything else is
// the widget the user sees.
#include "app/gui/main_window.h"
#include "app/gui/run_window.h"
#include "datafile/catalog_file.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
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
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWindow>
#include <algorithm>
#include <deque>
#include <functional>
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
    datafile::TDvCateLogFile catalog((books + folder + "/book.json").toStdU16String());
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
    form_ = std::make_unique<TForm1>(services_);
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
    Click("Button2");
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

  // A folder with a copy of the sample library's database and no pages.
  QString DatabaseOnlyFolder(const char* name) {
    const QString folder = temp_.filePath(QString::fromLatin1(name));
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(QFile::copy(kSample + "/pim.mdb", folder + "/pim.mdb"));
    QFile::setPermissions(folder + "/pim.mdb", QFile::ReadOwner | QFile::WriteOwner);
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
  std::unique_ptr<TForm1> form_;
};

TEST_F(MainWindowTest, StartsEmptyWithTheCaptionsSizeAndFocusOrder) {
  EXPECT_EQ(form_->windowTitle(), Q(u"Orvell小说阅读器批量导入Dravik专用工具"));
  EXPECT_EQ(form_->size(), QSize(627, 434));
  EXPECT_EQ(form_->minimumSize(), form_->maximumSize());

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

  EXPECT_TRUE(form_->SourceDir.isEmpty());
  EXPECT_TRUE(form_->TargetDir.isEmpty());
  EXPECT_EQ(List()->count(), 0);
  EXPECT_FALSE(SelectAll()->isChecked());
  EXPECT_TRUE(Log()->toPlainText().isEmpty());
  EXPECT_TRUE(Control<QLineEdit>("v5DirEdit")->text().isEmpty());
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
  EXPECT_EQ(form_->SourceDir, QFileInfo(kSample).canonicalFilePath() + "/");
  EXPECT_TRUE(QFileInfo(form_->SourceDir + "pim.mdb").isFile());
  EXPECT_TRUE(services_.messages.empty());

  // Choosing again opens at the listed folder and lists from scratch.
  services_.folder_answers.push_back(form_->SourceDir);
  Click("Button1");
  ASSERT_EQ(services_.folder_calls.size(), 2u);
  EXPECT_EQ(services_.folder_calls[1].start, form_->SourceDir);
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
  EXPECT_EQ(form_->SourceDir, no_database + "/");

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
  // The picker clears a folder that no longer exists before it opens.
  services_.folder_answers.push_back(std::nullopt);
  Click("Button1");
  EXPECT_TRUE(services_.folder_calls.back().start.isEmpty());
}

TEST_F(MainWindowTest, PickersStartAtTheFolderChosenLastTime) {
  ListSample();
  const QString target = PickTarget("target");

  // The next window starts with both folders empty; its pickers open at the
  // folders chosen in the last one, and cancelling leaves the folders empty.
  form_ = std::make_unique<TForm1>(services_);
  form_->show();
  EXPECT_TRUE(form_->SourceDir.isEmpty());
  EXPECT_TRUE(form_->TargetDir.isEmpty());
  services_.folder_answers = {std::nullopt, std::nullopt};
  Click("Button1");
  Click("lblb1");
  ASSERT_EQ(services_.folder_calls.size(), 4u);
  EXPECT_EQ(services_.folder_calls[2].start, kSample + "/");
  EXPECT_EQ(services_.folder_calls[3].start, target + "/");
  EXPECT_TRUE(form_->SourceDir.isEmpty());
  EXPECT_TRUE(form_->TargetDir.isEmpty());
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
  EXPECT_EQ(services_.folder_calls.back().start, form_->SourceDir);
}

TEST_F(MainWindowTest, TargetPickerKeepsOneTrailingSeparatorAndCancelClears) {
  QLineEdit* edit = Control<QLineEdit>("v5DirEdit");
  const QString target = temp_.filePath("target");
  ASSERT_TRUE(QDir().mkpath(target));
  for (const QString& answer : {target, target + "/", target + "/./"}) {
    services_.folder_answers.push_back(answer);
    Click("lblb1");
    EXPECT_EQ(form_->TargetDir, target + "/") << answer.toStdString();
    EXPECT_EQ(edit->text(), target + "/");
  }
  EXPECT_EQ(services_.folder_calls.back().caption, QStringLiteral("Dravik V5 Folder"));
  EXPECT_EQ(services_.folder_calls.back().start, target + "/");

  services_.folder_answers.push_back(std::nullopt);
  Click("lblb1");
  EXPECT_TRUE(form_->TargetDir.isEmpty());
  EXPECT_EQ(edit->text(), target + "/");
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

  // No source folder, picker confirmed: the books are listed, still no import.
  services_.messages.clear();
  services_.folder_answers.push_back(kSample);
  Click("Button2");
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择v3版本目录")});
  EXPECT_EQ(List()->count(), 5);
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));

  // A database without books: the list stays empty.
  const QString empty_library = temp_.filePath("empty-library");
  ASSERT_TRUE(QDir().mkpath(empty_library));
  ASSERT_TRUE(
      QFile::copy(QStringLiteral(ORVELL_TESTDATA_DIR "/db/empty.mdb"), empty_library + "/pim.mdb"));
  services_.folder_answers.push_back(empty_library);
  Click("Button1");
  ASSERT_EQ(List()->count(), 0);
  services_.messages.clear();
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
  EXPECT_EQ(form_->SourceDir, kSample + "/");
  EXPECT_EQ(Log()->toPlainText(), QStringLiteral("earlier line"));
}

TEST_F(MainWindowTest, StartWithoutTargetAsksForItThenImports) {
  ListSample();
  services_.messages.clear();
  const QString target = temp_.filePath("asked-target");
  ASSERT_TRUE(QDir().mkpath(target));
  services_.folder_answers.push_back(target);
  Click("Button2");
  EXPECT_EQ(services_.messages, std::vector<QString>{Q(u"请选择正确的v5版本目录")});
  EXPECT_EQ(services_.folder_calls.back().caption, QStringLiteral("Dravik V5 Folder"));
  EXPECT_EQ(form_->TargetDir, target + "/");
  EXPECT_EQ(LogLines().back(), kFinalLine);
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
  EXPECT_TRUE(form_->TargetDir.isEmpty());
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
  Click("Button2");

  EXPECT_TRUE(services_.errors.empty());
  const QStringList lines = LogLines();
  // The earlier line is gone; one result line per checked book, in list
  // order, then the final line.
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
  for (int i = 0; i < List()->count(); ++i) EXPECT_FALSE(TForm1::MarkedFailed(*List()->item(i)));
  EXPECT_FALSE(Control<QAction>("checkFailedAction")->isEnabled());

  if (const QString shot = qEnvironmentVariable("ORVELL_SCREENSHOT"); !shot.isEmpty()) {
    EXPECT_TRUE(form_->grab().save(shot, "PNG")) << shot.toStdString();
  }
}

TEST_F(MainWindowTest, FailedBooksAreCountedMarkedAndCanBeCheckedAlone) {
  ListSample();
  const QString target = PickTarget("target");
  // 听雨楼's catalog is not a data file; an entry whose NovelID the database
  // does not hold; 北巷来信 is not checked.
  ASSERT_TRUE(QDir().mkpath(target + "/book/c183a2107d5393a7"));
  QFile garbage(target + "/book/c183a2107d5393a7/book.json");
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write("garbage");
  garbage.close();
  auto* ghost = new QListWidgetItem(Q(u"幽灵书||9999"), List());
  ghost->setFlags(ghost->flags() | Qt::ItemIsUserCheckable);
  ghost->setCheckState(Qt::Checked);
  List()->item(0)->setCheckState(Qt::Unchecked);
  const std::vector<QString> items = Items();
  Click("Button2");

  EXPECT_EQ(services_.messages,
            std::vector<QString>{Q(u"1 本书转换失败，1 本书在数据库中未找到。原因见转换日志。")});
  const QString bar = Control<QProgressBar>("importProgress")->text();
  EXPECT_TRUE(bar.startsWith(Q(u"成功 3 本，不完整 0 本，未找到 1 本，失败 1 本；")))
      << bar.toStdString();
  const QString not_a_catalog =
      QStringLiteral("Error DataFile Format \"%1/book/c183a2107d5393a7/book.json\"").arg(target);
  EXPECT_EQ(LogLines().at(0), Q(u"转换失败：听雨楼") + not_a_catalog);
  EXPECT_EQ(LogLines().at(4), Q(u"转换失败：幽灵书, 9999"));

  // The entries keep their text; the two that did not convert are marked,
  // with the reason in the tooltip.
  EXPECT_EQ(Items(), items);
  struct Expected {
    int row;
    bool marked;
    QString tooltip;
  };
  const Expected marks[] = {
      {0, false, QString()}, {1, true, not_a_catalog},
      {2, false, QString()}, {3, false, QString()},
      {4, false, QString()}, {5, true, Q(u"数据库的 book_novel 表中没有 NovelID 为 9999 的书")},
  };
  for (const Expected& m : marks) {
    const QListWidgetItem* item = List()->item(m.row);
    EXPECT_EQ(TForm1::MarkedFailed(*item), m.marked) << m.row;
    EXPECT_EQ(item->toolTip(), m.tooltip) << m.row;
    EXPECT_EQ(item->data(Qt::ForegroundRole).isValid(), m.marked) << m.row;
  }

  // The list's context menu checks only those two.
  QAction* check_failed = Control<QAction>("checkFailedAction");
  EXPECT_EQ(List()->contextMenuPolicy(), Qt::ActionsContextMenu);
  EXPECT_TRUE(List()->actions().contains(check_failed));
  EXPECT_EQ(check_failed->text(), Q(u"只勾选失败的书"));
  ASSERT_TRUE(check_failed->isEnabled());
  check_failed->trigger();
  EXPECT_EQ(Checks(), (std::vector<bool>{false, true, false, false, false, true}));
  EXPECT_FALSE(SelectAll()->isChecked());

  // Retried with the catalog removed, 听雨楼 converts and loses its mark.
  ASSERT_TRUE(QFile::remove(target + "/book/c183a2107d5393a7/book.json"));
  services_.messages.clear();
  Click("Button2");
  EXPECT_EQ(LogLines(),
            (QStringList{Q(u"转换成功：听雨楼"), Q(u"转换失败：幽灵书, 9999"), kFinalLine}));
  EXPECT_FALSE(TForm1::MarkedFailed(*List()->item(1)));
  EXPECT_TRUE(List()->item(1)->toolTip().isEmpty());
  EXPECT_TRUE(TForm1::MarkedFailed(*List()->item(5)));
  EXPECT_EQ(services_.messages,
            std::vector<QString>{Q(u"1 本书在数据库中未找到。原因见转换日志。")});
}

TEST_F(MainWindowTest, TheLogIsReadOnlyAndItsMenuCopiesSelectsAndSaves) {
  ListSample();
  PickTarget("target");
  Click("Button2");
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
  const QString file = temp_.filePath(Q(u"日志.txt"));
  services_.save_answers = {std::nullopt, file};
  Control<QAction>("saveLogAction")->trigger();
  EXPECT_FALSE(QFileInfo::exists(file));
  Control<QAction>("saveLogAction")->trigger();
  ASSERT_EQ(services_.save_calls.size(), 2u);
  EXPECT_TRUE(services_.save_calls[0].start.endsWith(QStringLiteral(".txt")));
  QFile saved(file);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_EQ(saved.readAll(), (log + "\n").toUtf8());
  EXPECT_TRUE(services_.errors.empty());
}

TEST_F(MainWindowTest, ControlsAreDisabledWhileImportingAndTheLogFollowsTheNewestLine) {
  ListSample();
  PickTarget("target");
  // A short log pane, so that the lines of an import overflow it.
  Log()->setFixedHeight(40);

  struct Seen {
    bool ran = false;
    bool importing = false;
    std::vector<bool> enabled;
    int pickers_before = 0;
    int pickers_after = 0;
    int progress = 0;
  } seen;
  const char* controls[] = {"Button1", "Button2", "Button3", "lblb1", "CheckListBox1", "chk1"};
  // Runs at the first pending-events point inside the import.
  QTimer::singleShot(0, form_.get(), [&] {
    seen.ran = true;
    seen.importing = form_->importing();
    for (const char* name : controls) seen.enabled.push_back(Control<QWidget>(name)->isEnabled());
    seen.pickers_before = static_cast<int>(services_.folder_calls.size());
    Click("Button1");
    Click("lblb1");
    ClickSelectAll();
    seen.pickers_after = static_cast<int>(services_.folder_calls.size());
  });
  // The bar moves while the import runs (with several jobs the first books
  // may still be at their start when the events first come through).
  QObject::connect(Control<QProgressBar>("importProgress"), &QProgressBar::valueChanged,
                   form_.get(), [&](int value) {
                     if (form_->importing()) seen.progress = std::max(seen.progress, value);
                   });
  Click("Button2");

  ASSERT_TRUE(seen.ran);
  EXPECT_TRUE(seen.importing);
  EXPECT_EQ(seen.enabled, std::vector<bool>(std::size(controls), false));
  EXPECT_EQ(seen.pickers_after, seen.pickers_before);
  EXPECT_GT(seen.progress, 0);
  EXPECT_EQ(Checks(), std::vector<bool>(5, true));

  EXPECT_FALSE(form_->importing());
  for (const char* name : controls) EXPECT_TRUE(Control<QWidget>(name)->isEnabled()) << name;
  QScrollBar* scroll = Log()->verticalScrollBar();
  EXPECT_GT(scroll->maximum(), 0);
  EXPECT_EQ(scroll->value(), scroll->maximum());
}

TEST_F(MainWindowTest, ClosingTheWindowStopsTheImportAfterTheChapterInProgress) {
  // One job, so that the close arrives right after that chapter.
  form_->ImportJobs = 1;
  ListSample();
  const QString target = PickTarget("target");
  // The user closes the window while the third book (雾港灯塔, six chapters)
  // has finished its second chapter: the close arrives with the pending
  // events the import lets through after that chapter.
  ASSERT_TRUE(
      StartAndCloseWhen([](const QString& text) { return text == Q(u"第 3/5 本，2/6 章"); }));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->importing());
  const QStringList stopped = {Q(u"北巷来信：缺少网页 1 页：第三封信"), Q(u"转换成功：北巷来信"),
                               Q(u"转换成功：听雨楼"),
                               Q(u"转换中止：雾港灯塔-沈知远，已转换 2/6 章"), Q(u"导入已中止")};
  EXPECT_EQ(LogLines(), stopped) << Log()->toPlainText().toStdString();

  // Every catalog opens and reads back; the stopped book's agrees with the
  // two chapters written; no working copy is left; the books after it were
  // not started.
  const QString books = target + "/book/";
  EXPECT_EQ(ExpectWholeCatalogs(books).size(), 3);
  {
    datafile::TDvCateLogFile catalog((books + "60c7e7dc6085f0dc/book.json").toStdU16String());
    EXPECT_EQ(catalog.ReadString(u"count"), u"2");
    EXPECT_TRUE(catalog.KeyExists(u"chapter_1"));
    EXPECT_FALSE(catalog.KeyExists(u"chapter_2"));
  }
  EXPECT_FALSE(QFileInfo::exists(books + "545552b96166b25f"));  // 未竟之书
  EXPECT_FALSE(QFileInfo::exists(books + "94d6c69977c99531"));  // 双月记

  // Opened again, the window imports the whole library.
  form_->show();
  Click("Button2");
  EXPECT_TRUE(form_->isVisible());
  EXPECT_EQ(LogLines().back(), kFinalLine);
  EXPECT_EQ(LogLines().size(), 7);  // the line of 北巷来信's missing page included
  EXPECT_EQ(QDir(books).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 5);
  datafile::TDvCateLogFile catalog((books + "60c7e7dc6085f0dc/book.json").toStdU16String());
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
  form_->ImportJobs = 3;

  // Closed once the bar has reached the third book.
  ASSERT_TRUE(
      StartAndCloseWhen([](const QString& text) { return text.startsWith(Q(u"第 3/300 本")); }));
  EXPECT_FALSE(form_->isVisible());
  EXPECT_FALSE(form_->importing());
  // A line per book taken up, in list order (its result, or the stopped
  // line: at most one per job), then the stopped run's last line; the
  // lines naming the books' missing pages aside.
  QStringList lines = LogLines();
  lines.removeIf([](const QString& line) { return line.contains(Q(u"：缺少网页 ")); });
  ASSERT_GE(lines.size(), 3);
  ASSERT_LT(lines.size(), 301);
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
  // One folder per book taken up, every catalog whole, no working copy.
  const QString books = target + "/book/";
  EXPECT_EQ(ExpectWholeCatalogs(books).size(), lines.size() - 1);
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

  Click("Button2");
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
  ASSERT_EQ(form_->TargetDir, file + "/");
  Log()->setPlainText(QStringLiteral("earlier line"));
  Click("Button2");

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

TEST(MainWindowCreate, ShowsTheProgramFolderWhenTheWorkingDirectoryHoldsDravikExe) {
  // The target reader's program in any letter case; other names do not count.
  struct Case {
    const char* file;
    bool shown;
  };
  const Case cases[] = {{"DRAVIK.EXE", true},  {"Dravik.exe", true},      {"dravik.exe", true},
                        {"DrAvIk.ExE", true},  {"DRAVIK.EXE.bak", false}, {"DRAVIK", false},
                        {"xDRAVIK.EXE", false}};
  const QString saved = QDir::currentPath();
  ScriptedServices services;
  for (const Case& c : cases) {
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    {
      TForm1 without(services);
      EXPECT_TRUE(without.findChild<QLineEdit*>("v5DirEdit")->text().isEmpty());
    }
    QFile marker(temp.filePath(QString::fromLatin1(c.file)));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    {
      TForm1 with(services);
      EXPECT_EQ(with.findChild<QLineEdit*>("v5DirEdit")->text(),
                c.shown ? QCoreApplication::applicationDirPath() + "/" : QString())
          << c.file;
      EXPECT_TRUE(with.TargetDir.isEmpty());
      EXPECT_TRUE(with.SourceDir.isEmpty());
    }
    QDir::setCurrent(saved);
  }
  // A folder of that name is not the program.
  QTemporaryDir temp;
  ASSERT_TRUE(QDir(temp.path()).mkdir(QStringLiteral("Dravik.exe")));
  ASSERT_TRUE(QDir::setCurrent(temp.path()));
  {
    TForm1 folder(services);
    EXPECT_TRUE(folder.findChild<QLineEdit*>("v5DirEdit")->text().isEmpty());
  }
  QDir::setCurrent(saved);
}

TEST(RunWindow, TheApplicationHasItsIconDesktopFileNameAndQtsChineseTexts) {
  SetUpApplication();
  EXPECT_EQ(QGuiApplication::desktopFileName(), QString::fromLatin1(kDesktopId));
  EXPECT_FALSE(QApplication::windowIcon().isNull());
  ScriptedServices services;
  TForm1 form(services);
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
