// End-to-end runs of the import over the sample library and the test
// databases: log lines, catalog entries in file order, chapter files,
// pictures and cover, and the cases that must not leave their folders.
#include "import/import_run.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>

#include "base/day_count.h"
#include "base/little_endian.h"
#include "datafile/catalog_file.h"
#include "datafile/data_file_format.h"
#include "extract/identifiers.h"
#include "import/convert_book.h"
#include "import/import_test_util.h"
#include "platform/file_io.h"
#include "text/code_page.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

const std::string kBom = "\xEF\xBB\xBF";

ImportSummary RunInto(const fs::path& source, const fs::path& target, std::vector<BookEntry> books,
                      RecordingObserver& log) {
  ImportSettings settings;
  settings.source_dir = TextFromPath(source) + u"/";
  settings.target_dir = TextFromPath(target) + u"/";
  settings.books = std::move(books);
  return RunImport(settings, log);
}

ImportSummary RunOn(const fs::path& source, const TempDir& target, std::vector<BookEntry> books,
                    RecordingObserver& log) {
  return RunInto(source, target.path(), std::move(books), log);
}

// The log lines of an import run in a child process, for the runs that
// could block on a read or need permissions or limits to apply: as root the
// child drops to "nobody" (the target must be open to it), then calls
// `prepare` when given; a child that has not finished within a minute is
// killed and reported as hung.
struct ChildRun {
  bool hung = false;
  int status = -1;
  std::vector<std::string> lines;
};

ChildRun RunInChild(const fs::path& source, const fs::path& target, std::vector<BookEntry> books,
                    const std::function<void()>& prepare = {}) {
  ChildRun run;
  int fds[2];
  if (::pipe(fds) != 0) return run;
  const pid_t pid = ::fork();
  if (pid < 0) return run;
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(3);
    }
    if (prepare) prepare();
    RecordingObserver log;
    RunInto(source, target, std::move(books), log);
    std::string out;
    for (const std::string& line : log.lines) out += line + "\n";
    WriteToParent(fds[1], out);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      run.hung = true;
      ::kill(pid, SIGKILL);
      break;
    }
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.lines = SplitLines(out);
  return run;
}

std::string Id(const std::string& list_url) {
  return ToUtf8(extract::Md5Short(FromUtf8(list_url), 16));
}

bool Contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

class SampleImport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    target_ = new TempDir;
    log_ = new RecordingObserver;
    summary_ = RunOn(SampleLibrary(), *target_, SampleBooks(), *log_);
  }
  static void TearDownTestSuite() {
    delete target_;
    delete log_;
  }
  static fs::path Book(const char* id) { return target_->path() / "book" / id; }

  static TempDir* target_;
  static RecordingObserver* log_;
  static ImportSummary summary_;
};
TempDir* SampleImport::target_ = nullptr;
RecordingObserver* SampleImport::log_ = nullptr;
ImportSummary SampleImport::summary_;

TEST_F(SampleImport, LogAndSummary) {
  EXPECT_EQ(log_->lines,
            (std::vector<std::string>{kSampleMissingPage, "转换成功：北巷来信", "转换成功：听雨楼",
                                      "转换成功：雾港灯塔-沈知远", "转换成功：未竟之书",
                                      "转换成功：双月记", kFinal}));
  EXPECT_EQ(log_->clears, 1);
  EXPECT_TRUE(summary_.AllConverted());
  EXPECT_EQ(summary_.converted(), 5u);
  // Once per chapter row (6 + 4 + 3 + 0 + 2) and once per book.
  EXPECT_EQ(log_->pending_events, 15 + 5);
  // 15 chapter rows; 203.htm of 北巷来信 is missing.
  EXPECT_EQ(summary_.chapters, 15u);
  EXPECT_EQ(summary_.texts_written, 14u);
  EXPECT_EQ(summary_.pages_missing, 1u);
  EXPECT_FALSE(summary_.stopped);
  EXPECT_EQ(summary_.not_started, 0u);
  const ImportProgress& last = log_->progress.back();
  EXPECT_EQ(last.book_index, 4u);
  EXPECT_EQ(last.book_count, 5u);
  EXPECT_EQ(last.chapter_index, 2u);
  EXPECT_EQ(last.chapter_count, 2u);
}

TEST_F(SampleImport, CatalogEntriesInOrder) {
  const auto entries = ReadCatalog(Book("60c7e7dc6085f0dc") / "book.json");
  EXPECT_EQ(Keys(entries),
            (std::vector<std::string>{
                "version", "read_0",    "chapter_0", "read_1",    "chapter_1",      "chapter_2",
                "read_3",  "chapter_3", "chapter_4", "chapter_5", "info",           "id",
                "url",     "title",     "author",    "count",     "lastchapterurl", "lastchapter",
                "isover",  "readtime"}));
  EXPECT_EQ(Value(entries, "read_0"), "1330892130");
  EXPECT_EQ(Value(entries, "read_1"), "1330983605");
  EXPECT_EQ(Value(entries, "read_3"), "1353395159");
  EXPECT_EQ(Value(entries, "readtime"), "1353395159");
  EXPECT_EQ(
      Value(entries, "chapter_0"),
      R"({"url":"http://www.example.com/book/1001/101.html","title":"第一章 雾起","vip":0,"index":1})");
  EXPECT_EQ(
      Value(entries, "chapter_3"),
      R"({"url":"http://www.example.com/book/1001/107.html","title":"第四章 潮声","vip":0,"index":4})");
  const std::string info = Value(entries, "info");
  EXPECT_EQ(info.rfind(R"({"id":"60c7e7dc6085f0dc","title":"雾港灯塔","author":"沈知远",)"
                       R"("url":"http://www.example.com/book/1001/","count":"6","desc":")",
                       0),
            0u)
      << info;
  EXPECT_TRUE(
      info.ends_with(R"(","cover":"","lastchapterurl":"http://www.example.com/book/1001/106.html",)"
                     R"("lastchapter":"第六章 灯灭"})"))
      << info;
  EXPECT_TRUE(Contains(info, "一座灯塔") && Contains(info, "陈喆")) << info;
  EXPECT_EQ(Value(entries, "id"), "60c7e7dc6085f0dc");
  EXPECT_EQ(Value(entries, "url"), "http://www.example.com/book/1001/");
  EXPECT_EQ(Value(entries, "title"), "雾港灯塔");
  EXPECT_EQ(Value(entries, "author"), "沈知远");
  EXPECT_EQ(Value(entries, "count"), "6");
  EXPECT_EQ(Value(entries, "lastchapterurl"), "");
  EXPECT_EQ(Value(entries, "lastchapter"), "第六章 灯灭");
  EXPECT_EQ(Value(entries, "isover"), "1");
  const double now = NowDayCount();
  for (const auto& e : entries) {
    EXPECT_NEAR(e.update, now, 10.0 / 1440) << e.key;  // stamped with the current time
  }
}

TEST_F(SampleImport, BookWithoutHttpAddressUsesTheTargetId) {
  const auto entries = ReadCatalog(Book("a005bf784cc356ef") / "book.json");
  EXPECT_EQ(Value(entries, "url"), "a005bf784cc356ef");
  EXPECT_EQ(Value(entries, "chapter_0"),
            R"({"url":"a005bf784cc356ef_0","title":"第一封信","vip":0,"index":1})");
  EXPECT_EQ(Value(entries, "chapter_3"),
            R"({"url":"a005bf784cc356ef_3","title":"第四封信","vip":0,"index":4})");
  EXPECT_EQ(Value(entries, "author"), "");
  EXPECT_EQ(Value(entries, "isover"), "0");
  EXPECT_EQ(Value(entries, "readtime"), "1341144000");
  // 203.htm is missing: catalogued, no file. 204.htm has no end marker: empty text.
  EXPECT_EQ(FileNames(Book("a005bf784cc356ef")),
            (std::vector<std::string>{"1-第一封信.txt", "2-第二封信.txt", "4-第四封信.txt",
                                      "book.json"}));
  EXPECT_EQ(ReadBytes(Book("a005bf784cc356ef") / "4-第四封信.txt"), kBom);
  EXPECT_EQ(Value(entries, "chapter_2"),
            R"({"url":"a005bf784cc356ef_2","title":"第三封信","vip":0,"index":3})");
}

TEST_F(SampleImport, FallbacksAndSafeNames) {
  const fs::path b1003 = Book("c183a2107d5393a7");
  const auto entries = ReadCatalog(b1003 / "book.json");
  EXPECT_EQ(Value(entries, "url"), "HTTP://WWW.Example.com/Book/1003/");
  EXPECT_EQ(
      Value(entries, "chapter_0"),
      R"({"url":"HTTP://WWW.Example.com/Book/1003/301.html","title":"第1章","vip":0,"index":1})");
  EXPECT_EQ(Value(entries, "chapter_1"),
            R"({"url":"c183a2107d5393a7_1","title":"第二章 夜雨","vip":0,"index":2})");
  EXPECT_EQ(Value(entries, "readtime"), "<absent>");
  for (const auto& key : Keys(entries)) EXPECT_FALSE(key.starts_with("read_")) << key;
  EXPECT_EQ(FileNames(b1003),
            (std::vector<std::string>{"1-第1章.txt", "2-第二章 夜雨.txt", "3-第三章 风雨归途.txt",
                                      "book.json", "cover"}));
  EXPECT_EQ(ReadBytes(b1003 / "cover"), ReadBytes(SampleLibrary() / "chm/1003/cover.png"));

  const auto empty = ReadCatalog(Book("545552b96166b25f") / "book.json");
  EXPECT_EQ(Keys(empty),
            (std::vector<std::string>{"version", "info", "id", "url", "title", "author", "count",
                                      "lastchapterurl", "lastchapter", "isover"}));
  EXPECT_EQ(Value(empty, "count"), "0");
  EXPECT_EQ(Value(empty, "lastchapter"), "");
  EXPECT_EQ(FileNames(Book("545552b96166b25f")), (std::vector<std::string>{"book.json"}));

  const auto b1005 = ReadCatalog(Book("94d6c69977c99531") / "book.json");
  EXPECT_EQ(Value(b1005, "author"), "");
  EXPECT_EQ(Value(b1005, "chapter_0"),
            R"({"url":"示例书站","title":"上篇 初见","vip":0,"index":1})");
  EXPECT_EQ(Value(b1005, "readtime"), "1356998399");
  EXPECT_EQ(FileNames(Book("94d6c69977c99531")),
            (std::vector<std::string>{"1-上篇 初见.txt", "2-下篇 重逢.txt", "book.json"}));
}

TEST_F(SampleImport, PicturesCoverAndChapterTexts) {
  const fs::path b = Book("60c7e7dc6085f0dc");
  const fs::path src = SampleLibrary() / "chm/1001";
  EXPECT_EQ(FileNames(b),
            (std::vector<std::string>{
                "1-第一章 雾起.txt", "2-第二章 守灯人.txt", "3-第三章 旧船票.txt",
                "4-第四章 潮声.txt", "5-第五章 远信.txt", "6-第六章 灯灭.txt", "anim.GIF",
                "book.json", "cover", "map.jpeg", "old.bmp", "pic1.jpg", "pic2.png"}));
  EXPECT_FALSE(fs::exists(b / "folder.jpg"));
  EXPECT_EQ(ReadBytes(b / "cover"), ReadBytes(src / "cover.jpg"));
  for (const char* pic : {"pic1.jpg", "pic2.png", "anim.GIF", "old.bmp", "map.jpeg"}) {
    EXPECT_EQ(ReadBytes(b / pic), ReadBytes(src / pic)) << pic;
  }
  struct Text {
    const char* file;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  const Text texts[] = {
      {"1-第一章 雾起.txt", {"你"}, {"本站广告", "<", "document.write", "&nbsp;", "&#"}},
      {"2-第二章 守灯人.txt", {"[img=pic1.jpg]pic1.jpg[/img]", "喆"}, {"<img"}},
      {"3-第三章 旧船票.txt", {"喆"}, {"[img=", "pic2.png\"", "javascript"}},
      {"5-第五章 远信.txt", {"長門關", "喆"}, {"bookcontent", "BOOKCONTENT"}},
      {"6-第六章 灯灭.txt", {"（全书完）"}, {"广告位"}},
  };
  for (const Text& t : texts) {
    const std::string bytes = ReadBytes(b / t.file);
    EXPECT_TRUE(bytes.starts_with(kBom)) << t.file;
    EXPECT_TRUE(Contains(bytes, "\r\n")) << t.file;
    for (const auto& s : t.present) EXPECT_TRUE(Contains(bytes, s)) << t.file << " lacks " << s;
    for (const auto& s : t.absent) EXPECT_FALSE(Contains(bytes, s)) << t.file << " holds " << s;
  }
}

// The rule that names a book folder, which the conversion and the ordering
// of several jobs share: 16 hex digits of the MD5 of the ListUrl, ASCII case
// ignored (the sample's 雾港灯塔 and 听雨楼 above).
TEST(BookFolderId, SixteenDigitsOfTheLoweredListUrl) {
  EXPECT_EQ(BookFolderId(u"http://www.example.com/book/1001/"), u"60c7e7dc6085f0dc");
  EXPECT_EQ(BookFolderId(u"HTTP://WWW.Example.com/Book/1003/"), u"c183a2107d5393a7");
  EXPECT_EQ(BookFolderId(u"http://www.example.com/book/1003/"), u"c183a2107d5393a7");
  EXPECT_NE(BookFolderId(u"http://www.example.com/book/1003"), u"c183a2107d5393a7");
}

TEST(ImportRun, RunningAgainConvertsInPlace) {
  TempDir target;
  RecordingObserver first, second;
  RunOn(SampleLibrary(), target, SampleBooks(), first);
  const fs::path b = target.path() / "book/60c7e7dc6085f0dc";
  const auto before = ReadCatalog(b / "book.json");
  const auto files_before = FileNames(b);
  const std::string text_before = ReadBytes(b / "2-第二章 守灯人.txt");
  // A file of an earlier run that this run does not produce stays.
  WriteBytes(b / "extra.txt", "kept");
  EXPECT_TRUE(RunOn(SampleLibrary(), target, SampleBooks(), second).AllConverted());
  EXPECT_EQ(second.lines, first.lines);
  std::vector<std::string> books;
  for (const auto& e : fs::directory_iterator(target.path() / "book"))
    books.push_back(e.path().filename().string());
  EXPECT_EQ(books.size(), 5u);
  const auto after = ReadCatalog(b / "book.json");
  EXPECT_EQ(Keys(after), Keys(before));  // entries replaced, none added
  for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
    EXPECT_EQ(after[i].value, before[i].value) << after[i].key;
    EXPECT_GE(after[i].update, before[i].update) << after[i].key;
  }
  auto files_after = FileNames(b);
  files_after.erase(std::find(files_after.begin(), files_after.end(), "extra.txt"));
  EXPECT_EQ(files_after, files_before);
  EXPECT_EQ(ReadBytes(b / "2-第二章 守灯人.txt"), text_before);

  // Nothing changed since: a third run writes no file at all, catalogs
  // included, and flushes nothing.
  const std::string catalog_before = ReadBytes(b / "book.json");
  std::vector<fs::path> written;
  SetFileFaultInjector([&written](FileFaultStep step, const fs::path& path) {
    if (step == FileFaultStep::Write || step == FileFaultStep::Flush) written.push_back(path);
    return 0;
  });
  RecordingObserver third;
  const ImportSummary unchanged = RunOn(SampleLibrary(), target, SampleBooks(), third);
  SetFileFaultInjector({});
  EXPECT_EQ(written, std::vector<fs::path>{});
  EXPECT_EQ(third.lines, first.lines);
  EXPECT_EQ(ReadBytes(b / "book.json"), catalog_before);
  EXPECT_EQ(unchanged.texts_written, 14u);
  EXPECT_GT(unchanged.books.at(2).files_unchanged, 0u);
}

// Sets the run's stop flag when the progress reaches a given book and
// chapter (chapter 0 never matches: a book's start is not a chapter's end).
class StoppingObserver : public RecordingObserver {
 public:
  StoppingObserver(std::size_t book, std::size_t chapter) : book_(book), chapter_(chapter) {}
  void Progress(const ImportProgress& p) override {
    RecordingObserver::Progress(p);
    if (p.book_index == book_ && p.chapter_index == chapter_ && chapter_ > 0) stop = true;
  }
  std::atomic<bool> stop{false};

 private:
  std::size_t book_;
  std::size_t chapter_;
};

// Every book.json under book/ reads back as a data file and no working copy
// is left; returns the names of the book folders.
std::vector<std::string> CheckBookFolders(const fs::path& target) {
  std::vector<std::string> books;
  std::error_code ec;
  for (const auto& folder : fs::directory_iterator(target / "book", ec)) {
    books.push_back(folder.path().filename().string());
    EXPECT_FALSE(ReadCatalog(folder.path() / "book.json").empty()) << folder.path();
    for (const std::string& name : FileNames(folder.path())) {
      EXPECT_FALSE(name.ends_with(".part")) << folder.path() / name;
    }
  }
  std::sort(books.begin(), books.end());
  return books;
}

TEST(ImportStop, StopsAfterTheChapterInProgress) {
  struct Case {
    const char* name;
    std::size_t book, chapter;  // where the flag is set; 0, 0: before the run
    std::vector<std::string> lines;
    std::vector<std::string> folders;
    std::size_t not_started, chapters;
  };
  const std::string b1002 = "a005bf784cc356ef", b1003 = "c183a2107d5393a7",
                    b1001 = "60c7e7dc6085f0dc";
  const Case cases[] = {
      {"in the third book",
       2,
       2,
       {kSampleMissingPage, "转换成功：北巷来信", "转换成功：听雨楼",
        "转换中止：雾港灯塔-沈知远，已转换 2/6 章，未保留，下次导入会重新转换", "导入已中止"},
       {b1002, b1003},
       2,
       4 + 3},
      {"after the first chapter",
       0,
       1,
       {"转换中止：北巷来信，已转换 1/4 章，未保留，下次导入会重新转换", "导入已中止"},
       {},
       4,
       0},
      {"after the last chapter of a book",
       2,
       6,
       {kSampleMissingPage, "转换成功：北巷来信", "转换成功：听雨楼", "转换成功：雾港灯塔-沈知远",
        "导入已中止"},
       {b1001, b1002, b1003},
       2,
       4 + 3 + 6},
      {"before the run", 0, 0, {"导入已中止"}, {}, 5, 0},
  };
  for (const Case& c : cases) {
    TempDir target;
    StoppingObserver log(c.book, c.chapter);
    if (c.chapter == 0) log.stop = true;
    ImportSettings settings;
    settings.source_dir = TextFromPath(SampleLibrary()) + u"/";
    settings.target_dir = target.Text();
    settings.books = SampleBooks();
    settings.stop = &log.stop;
    const ImportSummary summary = RunImport(settings, log);
    EXPECT_EQ(log.lines, c.lines) << c.name;
    EXPECT_TRUE(summary.stopped) << c.name;
    EXPECT_FALSE(summary.AllConverted()) << c.name;
    const bool stopped_in_a_book =
        c.lines.size() > 1 && c.lines[c.lines.size() - 2].starts_with("转换中止：");
    EXPECT_EQ(summary.stopped_books, stopped_in_a_book ? 1u : 0u) << c.name;
    EXPECT_EQ(summary.not_started, c.not_started) << c.name;
    EXPECT_EQ(summary.chapters, c.chapters) << c.name;
    EXPECT_EQ(summary.converted() + summary.stopped_books + summary.not_started, 5u) << c.name;
    // Books after the stopped one are not started: no folder.
    EXPECT_EQ(CheckBookFolders(target.path()), c.folders) << c.name;
  }
}

// A book the stop ends part-way is not kept: a new one leaves no folder, one
// converted before keeps its previous catalog and files byte for byte. The
// next run converts it whole.
TEST(ImportStop, TheStoppedBookIsNotKeptAndTheNextRunConvertsIt) {
  TempDir target;
  const fs::path b = target.path() / "book/60c7e7dc6085f0dc";
  ImportSettings settings;
  settings.source_dir = TextFromPath(SampleLibrary()) + u"/";
  settings.target_dir = target.Text();
  settings.books = SampleBooks();
  for (const bool converted_before : {false, true}) {
    SCOPED_TRACE(converted_before ? "converted before" : "new");
    std::map<std::string, std::string> before;
    if (converted_before) {
      // The previous catalog lists fewer chapters than the book now has.
      RecordingObserver first;
      ASSERT_TRUE(RunImport(settings, first).AllConverted());
      WriteBytes(b / "1-第一章 雾起.txt", "an older text");
      for (const std::string& name : FileNames(b)) before[name] = ReadBytes(b / name);
    }
    StoppingObserver log(2, 2);
    settings.stop = &log.stop;
    const ImportSummary summary = RunImport(settings, log);
    settings.stop = nullptr;
    ASSERT_EQ(summary.stopped_books, 1u);
    EXPECT_EQ(summary.books.at(2).state, BookState::Stopped);
    EXPECT_EQ(summary.texts_written, 3u + 3u);
    std::map<std::string, std::string> after;
    if (fs::exists(b)) {
      for (const std::string& name : FileNames(b)) after[name] = ReadBytes(b / name);
    }
    EXPECT_EQ(after, before);
  }

  // Running again with no stop converts every book; the stopped one in full.
  RecordingObserver again;
  settings.stop = nullptr;
  EXPECT_TRUE(RunImport(settings, again).AllConverted());
  EXPECT_EQ(again.lines,
            (std::vector<std::string>{kSampleMissingPage, "转换成功：北巷来信", "转换成功：听雨楼",
                                      "转换成功：雾港灯塔-沈知远", "转换成功：未竟之书",
                                      "转换成功：双月记", kFinal}));
  EXPECT_EQ(CheckBookFolders(target.path()).size(), 5u);
  EXPECT_EQ(Value(ReadCatalog(b / "book.json"), "count"), "6");
  EXPECT_EQ(FileNames(b).size(), 13u);
  EXPECT_NE(ReadBytes(b / "1-第一章 雾起.txt"), "an older text");
}

// The bytes of a data file with every entry's update time set to zero.
std::string WithoutUpdateTimes(std::string file) {
  for (std::size_t at = datafile::kFileHeaderSize;
       at + datafile::kEntryHeaderSize <= file.size();) {
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at + datafile::kUpdateOffset), 8, '\0');
    at += datafile::kEntryHeaderSize +
          static_cast<std::size_t>(DecodeInt32(reinterpret_cast<const uint8_t*>(file.data()) + at +
                                               datafile::kSizeOffset));
  }
  return file;
}

// What a catalog file holds after `entries` are written into it one by one
// with the data-file code on disk, starting from `previous` (none when
// empty).
std::string WrittenEntryByEntry(const fs::path& scratch, const std::string& previous,
                                const std::vector<CatalogEntry>& entries) {
  fs::remove(scratch);
  if (!previous.empty()) WriteBytes(scratch, previous);
  {
    datafile::BookCatalog catalog(TextFromPath(scratch));
    for (const CatalogEntry& e : entries) {
      catalog.WriteString(FromUtf8(e.key), FromUtf8(e.value));
    }
  }
  return ReadBytes(scratch);
}

// The catalog the conversion builds in memory and writes in one go holds the
// bytes the entry-by-entry writer gives for the same entries (update times
// aside): for a new book, and over the catalog of an earlier run, whose
// entries are rewritten in place.
TEST(ImportRun, CatalogBytesEqualTheEntryByEntryWriter) {
  TempDir target, scratch;
  const fs::path catalog = target.path() / "book/60c7e7dc6085f0dc/book.json";
  const std::vector<BookEntry> book = {{u"雾港灯塔-沈知远", u"1001", true}};
  RecordingObserver log;
  ASSERT_TRUE(RunOn(SampleLibrary(), target, book, log).AllConverted());
  const std::string first = ReadBytes(catalog);
  EXPECT_EQ(WithoutUpdateTimes(first), WithoutUpdateTimes(WrittenEntryByEntry(
                                           scratch.path() / "a.json", "", ReadCatalog(catalog))));

  ASSERT_TRUE(RunOn(SampleLibrary(), target, book, log).AllConverted());
  const std::string again = ReadBytes(catalog);
  const auto entries = ReadCatalog(catalog);
  EXPECT_EQ(Value(entries, "count"), "6");
  EXPECT_EQ(WithoutUpdateTimes(again),
            WithoutUpdateTimes(WrittenEntryByEntry(scratch.path() / "b.json", first, entries)));
}

// A catalog that cannot be written (here: the file size limit, which cuts
// the write short and then refuses it, as a full disk does) fails the book
// with the system's reason; the previous book.json stays as it was and no
// working copy is left. The next book converts.
TEST(ImportFaults, CatalogThatCannotBeWrittenFailsTheBookAndKeepsThePrevious) {
  const std::vector<BookEntry> books = {{u"雾港灯塔-沈知远", u"1001", true},
                                        {u"未竟之书", u"1004", true}};
  // Every file of these books but the first one's catalog (3.6 kB) is smaller.
  const auto limit_file_size = [] {
    ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{2048, 2048};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  };
  for (const bool previous : {false, true}) {
    SCOPED_TRACE(previous ? "over a previous catalog" : "new book");
    TempDir target;
    const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
    std::string before;
    if (previous) {
      RecordingObserver log;
      ASSERT_TRUE(RunOn(SampleLibrary(), target, {books[0]}, log).AllConverted());
      before = ReadBytes(book / "book.json");
      // A text that the run will replace: the book changes, so its catalog
      // is written again.
      WriteBytes(book / "1-第一章 雾起.txt", "an older text");
    }
    std::error_code ec;
    fs::permissions(target.path(), fs::perms::all, ec);
    for (const auto& e : fs::recursive_directory_iterator(target.path())) {
      fs::permissions(e.path(), fs::perms::all, ec);
    }
    // The child may not enter the checkout: it reads a copy.
    TempDir source;
    CopySampleLibrary(source.path());
    const ChildRun run = RunInChild(source.path(), target.path(), books, limit_file_size);
    ASSERT_FALSE(run.hung);
    ASSERT_EQ(run.lines.size(), 3u);
    EXPECT_TRUE(run.lines[0].starts_with("转换失败：雾港灯塔-沈知远Cannot write file"))
        << run.lines[0];
    EXPECT_TRUE(Contains(run.lines[0], "book.json.part")) << run.lines[0];
    EXPECT_TRUE(Contains(run.lines[0], std::strerror(EFBIG))) << run.lines[0];
    EXPECT_EQ(run.lines[1], "转换成功：未竟之书");
    if (previous) {
      EXPECT_EQ(ReadBytes(book / "book.json"), before);
      for (const std::string& name : FileNames(book)) EXPECT_FALSE(Contains(name, ".part"));
      EXPECT_TRUE(fs::exists(book / "6-第六章 灯灭.txt"));                // the texts came before
      EXPECT_EQ(ReadBytes(book / "1-第一章 雾起.txt"), "an older text");  // put back
    } else {
      // The folder this run made for the failed book went with it.
      EXPECT_FALSE(fs::exists(book));
    }
  }
}

TEST(ImportRun, UncheckedMissingAndFailedBooks) {
  TempDir target;
  RecordingObserver log;
  std::vector<BookEntry> books = {
      {u"北巷来信", u"1002", false}, {u"幽灵之书", u"ghost", true}, {u"听雨楼", u"1003", true}};
  ImportSummary summary = RunOn(SampleLibrary(), target, books, log);
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{"转换失败：幽灵之书, ghost", "转换成功：听雨楼", kFinal}));
  EXPECT_EQ(summary.not_found, 1u);
  EXPECT_FALSE(summary.AllConverted());
  EXPECT_FALSE(fs::exists(target.path() / "book/a005bf784cc356ef"));

  RecordingObserver none;
  for (auto& b : books) b.checked = false;
  EXPECT_TRUE(RunOn(SampleLibrary(), target, books, none).AllConverted());
  EXPECT_EQ(none.lines, (std::vector<std::string>{kFinal}));
  EXPECT_EQ(none.clears, 1);
}

// Every regular file under a folder with its bytes, by path relative to it.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = ReadBytes(e.path());
  }
  return files;
}

// The chapter texts of every book, by path under book/.
std::map<std::string, std::string> ChapterTexts(const fs::path& target) {
  std::map<std::string, std::string> texts;
  for (const auto& e : fs::recursive_directory_iterator(target / "book")) {
    if (e.path().extension() == ".txt") {
      texts[fs::relative(e.path(), target).string()] = ReadBytes(e.path());
    }
  }
  return texts;
}

// The pages' own code page wins over the run's: a GBK library imported
// under a Traditional-Chinese locale (run code page 950) and a Big5 library
// under a Simplified-Chinese one (936) give the texts of a run in the right
// code page, and each book says in one line which code page it took.
TEST(PageCodePage, ThePagesCodePageWinsOverTheRuns) {
  TempDir gbk, big5;
  CopySampleLibrary(gbk.path());
  CopySampleLibrary(big5.path());
  for (const auto& e : fs::recursive_directory_iterator(big5.path() / "chm")) {
    const std::string name = e.path().filename().string();
    if (!name.ends_with(".htm")) continue;
    std::string page = text::GbkToBig5(ReadBytes(e.path()));
    for (std::size_t at; (at = page.find("charset=gb2312")) != std::string::npos;) {
      page.replace(at, 14, "charset=big5");
    }
    WriteBytes(e.path(), page);
  }
  struct Case {
    const char* name;
    const fs::path& library;
    int right, run;
    std::string line;  // the first book's, before its result
  };
  const Case cases[] = {
      {"GBK under 950", gbk.path(), 936, 950, "北巷来信：网页按代码页 936 解码（网页声明 gb2312）"},
      {"Big5 under 936", big5.path(), 950, 936, "北巷来信：网页按代码页 950 解码（网页声明 big5）"},
  };
  const int before = text::AnsiCodePage();
  for (const Case& c : cases) {
    TempDir right, wrong;
    RecordingObserver right_log, wrong_log;
    text::SetAnsiCodePage(c.right);
    const ImportSummary expected = RunOn(c.library, right, SampleBooks(), right_log);
    text::SetAnsiCodePage(c.run);
    const ImportSummary summary = RunOn(c.library, wrong, SampleBooks(), wrong_log);
    text::SetAnsiCodePage(before);
    EXPECT_EQ(ChapterTexts(wrong.path()), ChapterTexts(right.path())) << c.name;
    EXPECT_EQ(summary.books.at(0).code_page, c.right) << c.name;
    ASSERT_FALSE(wrong_log.lines.empty());
    EXPECT_EQ(wrong_log.lines[0], c.line) << c.name;
    EXPECT_EQ(std::count_if(right_log.lines.begin(), right_log.lines.end(),
                            [](const std::string& l) { return Contains(l, "网页按代码页"); }),
              0)
        << c.name;
    EXPECT_EQ(expected.texts_written, summary.texts_written) << c.name;
  }
}

// A target folder chosen for the wrong side is refused before anything is
// written, with a message that names the folder meant.
TEST(ImportRun, WrongTargetFoldersAreRefusedWithTheFolderMeant) {
  TempDir source, library;
  CopySampleLibrary(source.path());
  RecordingObserver first;
  ASSERT_TRUE(RunOn(source.path(), library, SampleBooks(), first).AllConverted());
  const std::string lib = library.path().string() + "/";
  const std::string book = lib + "book/60c7e7dc6085f0dc/";
  const std::string src = source.path().string() + "/";
  const std::pair<fs::path, std::string> cases[] = {
      {source.path(), "目标文件夹不能是源文件夹：" + src + "，请选择目标阅读器的安装目录"},
      {source.path() / "chm",
       "目标文件夹不能在源文件夹里面：" + src + "chm/，请选择目标阅读器的安装目录"},
      {library.path() / "book",
       "这是目标书库的 book 文件夹：" + lib + "book/，请选择它的上一级文件夹：" + lib},
      {library.path() / "book/60c7e7dc6085f0dc",
       "这是目标书库里一本书的文件夹：" + book + "，请选择目标阅读器的安装目录：" + lib},
  };
  const auto before_source = Snapshot(source.path());
  const auto before_library = Snapshot(library.path());
  for (const auto& [target, message] : cases) {
    RecordingObserver log;
    const ImportSummary summary = RunInto(source.path(), target, SampleBooks(), log);
    EXPECT_FALSE(summary.started) << target;
    EXPECT_EQ(ToUtf8(summary.error), message);
    EXPECT_TRUE(log.lines.empty()) << target;
  }
  EXPECT_EQ(Snapshot(source.path()), before_source);
  EXPECT_EQ(Snapshot(library.path()), before_library);
  EXPECT_FALSE(fs::exists(source.path() / "book"));
}

// A chapter row whose NovelID no book has (a damaged value) is told once,
// before the final line.
TEST(ImportRun, ChapterRowsOfNoBookAreTold) {
  TempDir source, target;
  fs::copy_file(TestDb("orphan-chapter-row.mdb"), source.path() / "pim.mdb");
  RecordingObserver log;
  RunOn(source.path(), target, {{u"url16", u"url16", true}}, log);
  ASSERT_GE(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[log.lines.size() - 2],
            "数据库中有 1 个章节不属于任何一本书（NovelID：url17），数据库可能已损坏");
  EXPECT_EQ(log.lines.back(), kFinal);
}

// A re-import into a library whose names are links or hard links writes
// nothing outside the book folder and changes no other name of a file; a
// book folder that is itself a link fails its book, naming it.
TEST(PathSafety, HostileTargetNamesAreReplacedNeverWrittenThrough) {
  TempDir target, outside;
  RecordingObserver first;
  ASSERT_TRUE(RunOn(SampleLibrary(), target, SampleBooks(), first).AllConverted());
  const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
  const fs::path moved = target.path() / "book/94d6c69977c99531";  // 双月记
  // Every file of 雾港灯塔 becomes a link to a file outside, or a hard link.
  for (const std::string& name : FileNames(book)) {
    if (name == "book.json") continue;
    const fs::path victim = outside.path() / name;
    WriteBytes(victim, "outside " + name);
    fs::remove(book / name);
    if (name.starts_with("2-")) {
      fs::create_hard_link(victim, book / name);
    } else {
      fs::create_symlink(victim, book / name);
    }
  }
  // 双月记's folder is a link to a folder outside.
  fs::rename(moved, outside.path() / "moved");
  fs::create_directory_symlink(outside.path() / "moved", moved);
  const std::map<std::string, std::string> before = Snapshot(outside.path());

  RecordingObserver again;
  const ImportSummary summary = RunOn(SampleLibrary(), target, SampleBooks(), again);
  EXPECT_EQ(Snapshot(outside.path()), before);
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.books.at(4).state, BookState::Failed);
  EXPECT_EQ(ToUtf8(summary.books.at(4).reason),
            "Cannot open folder \"" + moved.string() + "\". It is a symbolic link");
  for (const std::string& name : FileNames(book)) {
    EXPECT_FALSE(fs::is_symlink(book / name)) << name;
    EXPECT_EQ(fs::hard_link_count(book / name), 1u) << name;
  }
}

TEST(ImportRun, ADamagedChapterTableFailsEveryBookAndChangesNoConvertedBook) {
  // The sample library whose chapter table has a damaged row offset: libmdb
  // passes over two of its 15 rows.
  TempDir source, target, fresh;
  CopySampleLibrary(source.path());
  fs::copy_file(TestDb("damaged-chapter-row.mdb"), source.path() / "pim.mdb",
                fs::copy_options::overwrite_existing);
  const std::string damage = "Table 'book_NovelContent' in '" +
                             (source.path() / "pim.mdb").string() +
                             "' is damaged: 2 of its 15 rows could not be read. libmdb: warning: "
                             "Invalid page buffer detected in mdb_crack_row.";
  std::vector<std::string> expected;
  for (const BookEntry& b : SampleBooks())
    expected.push_back("转换失败：" + ToUtf8(b.name) + damage);
  expected.push_back(kFinal);

  // Over a library that holds the sample's books already converted.
  RecordingObserver first;
  ASSERT_TRUE(RunOn(SampleLibrary(), target, SampleBooks(), first).AllConverted());
  const auto before = Snapshot(target.path());
  RecordingObserver log;
  ImportSummary summary = RunOn(source.path(), target, SampleBooks(), log);
  EXPECT_EQ(log.lines, expected);
  EXPECT_EQ(summary.failed, 5u);
  EXPECT_EQ(summary.converted(), 0u);
  EXPECT_TRUE(Snapshot(target.path()) == before);

  // Into an empty library: the failed book leaves no half-made folder (the
  // pictures and cover copied before the chapter rows go with it).
  RecordingObserver into_fresh;
  RunOn(source.path(), fresh, {{u"雾港灯塔-沈知远", u"1001", true}}, into_fresh);
  EXPECT_EQ(into_fresh.lines, (std::vector<std::string>{expected[2], kFinal}));
  EXPECT_TRUE(fs::is_empty(fresh.path() / "book"));
}

TEST(ImportRun, DatabaseThatCannotBeOpenedStopsBeforeTheLog) {
  TempDir source, target;
  RecordingObserver log;
  ImportSummary summary = RunOn(source.path(), target, SampleBooks(), log);
  EXPECT_FALSE(summary.started);
  EXPECT_FALSE(summary.error.empty());
  EXPECT_TRUE(log.lines.empty());
  EXPECT_EQ(log.clears, 0);
  EXPECT_TRUE(fs::is_directory(target.path() / "book"));  // made before the database is opened
}

TEST(ImportRun, ChecksBeforeTheRun) {
  struct Case {
    const char* name;
    ImportSettings settings;
    std::u16string answer;
    bool result;
    std::vector<std::string> messages;
    std::vector<FolderKind> asked;
    std::u16string target_after;
  };
  const std::vector<BookEntry> one = {{u"a", u"1", true}};
  const Case cases[] = {
      {"no source",
       {u"", u"/t/", one},
       u"/s/",
       false,
       {"请选择v3版本目录"},
       {FolderKind::Source},
       u"/t/"},
      {"no books", {u"/s/", u"/t/", {}}, u"", false, {"请选择正确的小说阅读器目录"}, {}, u"/t/"},
      {"no target, picked",
       {u"/s/", u"", one},
       u"/picked/",
       true,
       {"请选择正确的v5版本目录"},
       {FolderKind::Target},
       u"/picked/"},
      {"no target, cancelled",
       {u"/s/", u"", one},
       u"",
       false,
       {"请选择正确的v5版本目录"},
       {FolderKind::Target},
       u""},
      {"all set", {u"/s/", u"/t/", one}, u"", true, {}, {}, u"/t/"},
  };
  for (const Case& c : cases) {
    RecordingObserver log;
    log.answer = c.answer;
    ImportSettings settings = c.settings;
    EXPECT_EQ(CheckBeforeImport(settings, log), c.result) << c.name;
    EXPECT_EQ(log.messages, c.messages) << c.name;
    EXPECT_EQ(log.asked, c.asked) << c.name;
    EXPECT_EQ(settings.target_dir, c.target_after) << c.name;
  }
  EXPECT_EQ(BookEntryFromItemText(u"雾港灯塔-沈知远||1001").id, u"1001");
  EXPECT_EQ(BookEntryFromItemText(u"雾港灯塔-沈知远||1001").name, u"雾港灯塔-沈知远");
  EXPECT_EQ(ItemText({u"听雨楼", u"1003", true}), u"听雨楼||1003");
}

// edge.mdb with pages written here for a few of its books.
class EdgeImport : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy_file(TestDb("edge.mdb"), source_.path() / "pim.mdb");
    Page("stop-null-id", "c10", "开始正文");
    Page("stop-null-id", "c11", "继续正文");
    Page("O'Neil\"s-7", "c5", "quote one");
    Page("O'Neil\"s-7", "c6", "quote two");
    Page("O", "c7", "prefix");
  }
  void Page(const std::string& book, const std::string& id, const std::string& gbk_or_ascii) {
    WriteBytes(source_.path() / "chm" / book / (id + ".htm"),
               "<html><body><!--BookContent Start--><p>" + gbk_or_ascii +
                   "</p><!--BookContent End--></body></html>");
  }
  std::vector<CatalogEntry> Catalog(const std::string& list_url) {
    return ReadCatalog(target_.path() / "book" / Id(list_url) / "book.json");
  }
  TempDir source_, target_;
};

TEST_F(EdgeImport, EveryCase) {
  RecordingObserver log;
  std::vector<BookEntry> books;
  SourceLibrary lib;
  ASSERT_TRUE(ListBooks(lib, TextFromPath(source_.path() / "pim.mdb"),
                        [&](const std::u16string& id, const std::u16string& name) {
                          books.push_back({name, id, true});
                        }));
  ImportSummary summary = RunOn(source_.path(), target_, books, log);
  EXPECT_TRUE(summary.AllConverted());
  // Books without pages here are told so, each in one line.
  const auto no_pages = [&](const std::string& title, const std::string& id) {
    return title + "：找不到网页文件夹：" + source_.path().string() + "/chm/" + id;
  };
  EXPECT_EQ(log.lines, (std::vector<std::string>{no_pages("完结标记一", "flag-1"),
                                                 "转换成功：完结标记一-测试员",
                                                 no_pages("完结标记零- 测试员", "flag-0"),
                                                 "转换成功：完结标记零- 测试员",
                                                 no_pages("完结标记空", "flag-null"),
                                                 "转换成功：完结标记空-测试员-二版",
                                                 no_pages("完结标记空格一 第二版", "flag-space1"),
                                                 "转换成功：完结标记空格一-测试员 第二版-修订",
                                                 "转换成功：引号之书-奥尼尔",
                                                 "转换成功：前缀之书-测试员",
                                                 "断章之书：找不到第3章节的id，转换失败。 ",
                                                 "转换成功：断章之书-测试员",
                                                 no_pages("空字段之书", "odd-fields"),
                                                 "转换成功：空字段之书-测试员",
                                                 no_pages("并列乙", "tie-b"),
                                                 "转换成功：并列乙-测试员",
                                                 no_pages("并列甲", "tie-a"),
                                                 "转换成功：并列甲-测试员",
                                                 no_pages("短网址之书", "url16"),
                                                 "转换成功：短网址之书-测试员",
                                                 kFinal}));

  const std::string edge = "http://www.example.com/edge/";
  struct Flag {
    const char* url;
    const char* isover;
    const char* title;
  };
  for (const Flag& f :
       {Flag{"flag-1/", "1", "完结标记一"}, Flag{"flag-0/", "0", "完结标记零- 测试员"},
        Flag{"flag-null/", "0", "完结标记空"}, Flag{"flag-space1/", "0", "完结标记空格一 第二版"},
        Flag{"tie-a/", "1", "并列甲"}}) {
    auto c = Catalog(edge + f.url);
    EXPECT_EQ(Value(c, "isover"), f.isover) << f.url;
    EXPECT_EQ(Value(c, "title"), f.title) << f.url;
  }

  auto stop = Catalog(edge + "stop-null-id/");
  EXPECT_EQ(Value(stop, "count"), "2");
  EXPECT_EQ(Value(stop, "chapter_2"), "<absent>");
  EXPECT_EQ(Value(stop, "lastchapter"), "第二章 继续");
  const fs::path stop_dir = target_.path() / "book" / Id(edge + "stop-null-id/");
  EXPECT_EQ(FileNames(stop_dir),
            (std::vector<std::string>{"1-第一章 开始.txt", "2-第二章 继续.txt", "book.json"}));

  const fs::path quote_dir = target_.path() / "book" / Id(edge + "oneils7/");
  EXPECT_EQ(FileNames(quote_dir),
            (std::vector<std::string>{"1-第一章 引号.txt", "2-第二章 引号.txt", "book.json"}));
  EXPECT_EQ(ReadBytes(quote_dir / "2-第二章 引号.txt"), kBom + "quote two");
  EXPECT_EQ(Value(Catalog(edge + "o/"), "count"), "1");

  const std::string odd_id = Id(edge + "odd-fields/");
  auto odd = Catalog(edge + "odd-fields/");
  EXPECT_EQ(Value(odd, "read_0"), "1333281600");
  EXPECT_EQ(Value(odd, "read_1"), "<absent>");
  EXPECT_EQ(Value(odd, "read_2"), "<absent>");
  EXPECT_EQ(Value(odd, "readtime"), "1333281600");
  EXPECT_EQ(Value(odd, "chapter_0"),
            R"({"url":"http://www.example.com/edge/c15","title":"第1章","vip":0,"index":1})");
  EXPECT_EQ(Value(odd, "chapter_1"),
            R"({"url":")" + odd_id + R"(_1","title":"第二章 零点","vip":0,"index":2})");
  EXPECT_EQ(Value(odd, "chapter_3"),
            R"({"url":")" + odd_id + R"(_3","title":"第4章","vip":0,"index":4})");

  auto url16 = Catalog("http://a.cn/b/16");
  EXPECT_EQ(Value(url16, "url"), "http://a.cn/b/16");
  EXPECT_EQ(Value(url16, "chapter_0"),
            R"({"url":"cf0e05ae713295a4_0","title":"第一章 短址","vip":0,"index":1})");
  EXPECT_EQ(Value(url16, "chapter_1"),
            R"({"url":"cf0e05ae713295a4_1","title":"第二章 短址","vip":0,"index":2})");
}

TEST(ImportRun, MissingOptionalColumns) {
  TempDir source, target;
  fs::copy_file(TestDb("no-optional-columns.mdb"), source.path() / "pim.mdb");
  RecordingObserver log;
  EXPECT_TRUE(RunOn(source.path(), target, {{u"第一本-测试员", u"N1", true}}, log).AllConverted());
  const std::string id = Id("http://www.example.com/book/n1/");
  auto c = ReadCatalog(target.path() / "book" / id / "book.json");
  EXPECT_EQ(Value(c, "author"), "");
  EXPECT_EQ(Value(c, "count"), "3");
  EXPECT_EQ(Value(c, "isover"), "1");
  EXPECT_EQ(Value(c, "chapter_2"),
            R"({"url":")" + id + R"(_2","title":"第3章","vip":0,"index":3})");
  EXPECT_EQ(Value(c, "readtime"), "<absent>");
}

// Replaces every occurrence of `from` by `to` (same length) in a copy.
std::string Patched(std::string bytes, const std::string& from, const std::string& to) {
  EXPECT_EQ(from.size(), to.size());
  std::size_t at = 0, count = 0;
  while ((at = bytes.find(from, at)) != std::string::npos) {
    bytes.replace(at, from.size(), to);
    ++count;
  }
  EXPECT_GT(count, 0u) << from;
  return bytes;
}

TEST(PathSafety, RefusedValuesAndOutsideLinks) {
  TempDir source, target, outside;
  CopySampleLibrary(source.path());
  // Compressed text values: FF FE, then one byte per character.
  std::string db = ReadBytes(source.path() / "pim.mdb");
  db = Patched(db,
               "\xFF\xFE"
               "cover.jpg",
               "\xFF\xFE"
               "../up.jpg");  // 1001's BookImg
  db = Patched(db,
               "\xFF\xFE"
               "1003",
               "\xFF\xFE"
               "a/..");  // 1003's NovelID
  WriteBytes(source.path() / "pim.mdb", db);
  WriteBytes(source.path() / "up.jpg", "not to be copied");
  // Links out of the source folder: a picture and a chapter page of 1001.
  WriteBytes(outside.path() / "secret.jpg", "secret");
  WriteBytes(outside.path() / "secret.htm", "<!--BookContent Start-->secret<!--BookContent End-->");
  const fs::path b1001 = source.path() / "chm/1001";
  fs::remove(b1001 / "pic1.jpg");
  fs::create_symlink(outside.path() / "secret.jpg", b1001 / "pic1.jpg");
  fs::remove(b1001 / "101.htm");
  fs::create_symlink(outside.path() / "secret.htm", b1001 / "101.htm");
  fs::create_symlink("pic2.png", b1001 / "inner.png");  // a link inside stays usable

  RecordingObserver log;
  ImportSummary summary =
      RunOn(source.path(), target,
            {{u"雾港灯塔-沈知远", u"1001", true}, {u"听雨楼", u"a/..", true}}, log);
  EXPECT_TRUE(summary.AllConverted());
  // 101.htm (a link out) and the three pages of the refused folder count as
  // missing.
  EXPECT_EQ(summary.chapters, 6u + 3u);
  EXPECT_EQ(summary.texts_written, 5u);
  EXPECT_EQ(summary.pages_missing, 1u + 3u);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "雾港灯塔：路径不安全，已忽略：../up.jpg",
                           "雾港灯塔：缺少网页 1 页：第一章 雾起", "转换成功：雾港灯塔-沈知远",
                           "听雨楼：路径不安全，已忽略：a/..", "转换成功：听雨楼", kFinal}));
  const fs::path t1001 = target.path() / "book/60c7e7dc6085f0dc";
  auto files = FileNames(t1001);
  EXPECT_EQ(std::count(files.begin(), files.end(), "cover"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "pic1.jpg"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "1-第一章 雾起.txt"), 0);
  EXPECT_EQ(std::count(files.begin(), files.end(), "inner.png"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), "2-第二章 守灯人.txt"), 1);
  EXPECT_FALSE(fs::exists(target.path() / "up.jpg"));

  // The refused NovelID: catalog from the rows, nothing from a page folder.
  const fs::path t1003 = target.path() / "book/c183a2107d5393a7";
  EXPECT_EQ(FileNames(t1003), (std::vector<std::string>{"book.json"}));
  auto c = ReadCatalog(t1003 / "book.json");
  EXPECT_EQ(Value(c, "count"), "3");
  EXPECT_TRUE(Contains(Value(c, "info"), R"("desc":"")"));
}

// A page, the list page or the cover that is a link leading elsewhere inside
// the source folder is read through it, in any letter case; a link out, or
// a dangling one, counts as missing.
TEST(PathSafety, LinksInsideTheSourceAreFollowed) {
  TempDir source, target, outside;
  CopySampleLibrary(source.path());
  const fs::path b1001 = source.path() / "chm/1001";
  WriteBytes(source.path() / "common/list.htm", ReadBytes(b1001 / "list.htm"));
  fs::remove(b1001 / "list.htm");
  fs::create_symlink("../../common/list.htm", b1001 / "list.htm");
  fs::remove(b1001 / "101.htm");
  fs::create_symlink(b1001 / "102.htm", b1001 / "101.htm");  // absolute, inside
  fs::remove(b1001 / "103.htm");
  fs::create_symlink("102.htm", b1001 / "103.HTM");  // found ignoring case, then followed
  fs::remove(b1001 / "cover.jpg");
  fs::create_symlink("pic1.jpg", b1001 / "cover.jpg");
  fs::remove(b1001 / "105.htm");
  fs::create_symlink("missing.htm", b1001 / "105.htm");
  WriteBytes(outside.path() / "106.htm", "<!--BookContent Start-->secret<!--BookContent End-->");
  fs::remove(b1001 / "106.htm");
  fs::create_symlink(outside.path() / "106.htm", b1001 / "106.htm");

  RecordingObserver log;
  ImportSummary summary = RunOn(source.path(), target, {{u"雾港灯塔-沈知远", u"1001", true}}, log);
  EXPECT_TRUE(summary.AllConverted());
  EXPECT_EQ(summary.texts_written, 4u);
  EXPECT_EQ(summary.pages_missing, 2u);
  const fs::path t = target.path() / "book/60c7e7dc6085f0dc";
  EXPECT_EQ(ReadBytes(t / "1-第一章 雾起.txt"), ReadBytes(t / "2-第二章 守灯人.txt"));
  EXPECT_EQ(ReadBytes(t / "3-第三章 旧船票.txt"), ReadBytes(t / "2-第二章 守灯人.txt"));
  EXPECT_GT(ReadBytes(t / "2-第二章 守灯人.txt").size(), kBom.size());
  EXPECT_FALSE(fs::exists(t / "5-第五章 远信.txt"));
  EXPECT_FALSE(fs::exists(t / "6-第六章 灯灭.txt"));
  EXPECT_EQ(ReadBytes(t / "cover"), ReadBytes(b1001 / "pic1.jpg"));
  EXPECT_TRUE(Contains(Value(ReadCatalog(t / "book.json"), "info"), "一座灯塔"));
}

TEST(PathSafety, PageFolderLinkedOutside) {
  TempDir source, target, outside;
  fs::copy_file(SampleLibrary() / "pim.mdb", source.path() / "pim.mdb");
  fs::copy(SampleLibrary() / "chm/1001", outside.path() / "1001", fs::copy_options::recursive);
  fs::create_directories(source.path() / "chm");
  fs::create_directory_symlink(outside.path() / "1001", source.path() / "chm/1001");
  RecordingObserver log;
  EXPECT_TRUE(
      RunOn(source.path(), target, {{u"雾港灯塔-沈知远", u"1001", true}}, log).AllConverted());
  const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
  EXPECT_EQ(FileNames(book), (std::vector<std::string>{"book.json"}));
  auto c = ReadCatalog(book / "book.json");
  EXPECT_EQ(Value(c, "count"), "6");
  EXPECT_TRUE(Contains(Value(c, "info"), R"("desc":"")"));
}

TEST(PathSafety, RefusedChapterId) {
  TempDir source, target;
  WriteBytes(source.path() / "pim.mdb", Patched(ReadBytes(TestDb("edge.mdb")),
                                                "\xFF\xFE"
                                                "c10",
                                                "\xFF\xFE"
                                                "a/b"));
  WriteBytes(source.path() / "chm/stop-null-id/c11.htm",
             "<!--BookContent Start-->x<!--BookContent End-->");
  RecordingObserver log;
  RunOn(source.path(), target, {{u"断章之书-测试员", u"stop-null-id", true}}, log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"断章之书：路径不安全，已忽略：a/b",
                                                 "断章之书：找不到第3章节的id，转换失败。 ",
                                                 "转换成功：断章之书-测试员", kFinal}));
  const fs::path book = target.path() / "book" / Id("http://www.example.com/edge/stop-null-id/");
  EXPECT_EQ(FileNames(book), (std::vector<std::string>{"2-第二章 继续.txt", "book.json"}));
  EXPECT_NE(Value(ReadCatalog(book / "book.json"), "chapter_0"), "<absent>");
}

TEST(ImportRun, SourceNamesInAnyLetterCase) {
  TempDir source, target;
  CopySampleLibrary(source.path());
  fs::rename(source.path() / "pim.mdb", source.path() / "PIM.MDB");
  fs::rename(source.path() / "chm", source.path() / "Chm");
  const fs::path b = source.path() / "Chm/1001";
  fs::rename(b / "list.htm", b / "List.HTM");
  fs::rename(b / "101.htm", b / "101.HTM");
  fs::rename(b / "cover.jpg", b / "COVER.JPG");
  RecordingObserver log;
  EXPECT_TRUE(
      RunOn(source.path(), target, {{u"雾港灯塔-沈知远", u"1001", true}}, log).AllConverted());
  const fs::path t = target.path() / "book/60c7e7dc6085f0dc";
  auto files = FileNames(t);
  EXPECT_EQ(std::count(files.begin(), files.end(), "1-第一章 雾起.txt"), 1);
  EXPECT_EQ(std::count(files.begin(), files.end(), "COVER.JPG"),
            0);  // the cover, whatever its case
  EXPECT_EQ(ReadBytes(t / "cover"), ReadBytes(SampleLibrary() / "chm/1001/cover.jpg"));
  EXPECT_TRUE(Contains(Value(ReadCatalog(t / "book.json"), "info"), "一座灯塔"));
}

TEST(ImportFaults, FileWhereTheBookFolderShouldBe) {
  TempDir target;
  WriteBytes(target.path() / "book/60c7e7dc6085f0dc", "a file");
  RecordingObserver log;
  ImportSummary summary = RunOn(SampleLibrary(), target, SampleBooks(), log);
  ASSERT_EQ(log.lines.size(), 7u);
  EXPECT_TRUE(log.lines[3].starts_with("转换失败：雾港灯塔-沈知远Cannot create folder"))
      << log.lines[3];
  EXPECT_EQ(log.lines[4], "转换成功：未竟之书");
  EXPECT_EQ(summary.failed, 1u);
  EXPECT_EQ(summary.converted(), 4u);
  EXPECT_EQ(ReadBytes(target.path() / "book/60c7e7dc6085f0dc"), "a file");
}

TEST(ImportFaults, CatalogThatIsNotADataFileIsLeftAlone) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::string broken_entry("d\0v\0\1\0\0\0", 8);
  broken_entry += std::string("\x25\x01\0\0", 4) + std::string(72, '\0') +
                  std::string("\xff\xff\0\0", 4) + std::string(8, '\0');
  const Case cases[] = {{"text", "this is not a data file", "Error DataFile Format"},
                        {"entry past the end", broken_entry, "Invalid file format."}};
  for (const Case& c : cases) {
    TempDir target;
    const fs::path catalog = target.path() / "book/60c7e7dc6085f0dc/book.json";
    WriteBytes(catalog, c.bytes);
    RecordingObserver log;
    ImportSummary summary =
        RunOn(SampleLibrary(), target, {{u"雾港灯塔-沈知远", u"1001", true}}, log);
    ASSERT_EQ(log.lines.size(), 2u) << c.name;
    // The catalog's message names the file, which the user can move aside.
    EXPECT_EQ(log.lines[0], "转换失败：雾港灯塔-沈知远" + std::string(c.message) + " \"" +
                                catalog.string() + "\"");
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_EQ(ReadBytes(catalog), c.bytes) << c.name;
  }
}

// On Linux "\" is a character of a name like any other: folders named with
// it are used as named in every step, never as two folders.
TEST(PathsAsNamed, SourceFolderWithABackslash) {
  TempDir base, target, reference;
  const fs::path source = base.path() / "src\\lib";
  CopySampleLibrary(source);
  // A decoy where the name would lead if "\" separated folders.
  WriteBytes(base.path() / "src/lib/chm/1001/101.htm",
             "<!--BookContent Start-->decoy<!--BookContent End-->");
  RecordingObserver log, reference_log;
  EXPECT_TRUE(RunOn(source, target, {{u"雾港灯塔-沈知远", u"1001", true}}, log).AllConverted());
  RunOn(SampleLibrary(), reference, {{u"雾港灯塔-沈知远", u"1001", true}}, reference_log);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"转换成功：雾港灯塔-沈知远", kFinal}));
  const fs::path b = target.path() / "book/60c7e7dc6085f0dc";
  const fs::path r = reference.path() / "book/60c7e7dc6085f0dc";
  ASSERT_EQ(FileNames(b), FileNames(r));
  for (const std::string& name : FileNames(r)) {
    if (name != "book.json") {
      EXPECT_EQ(ReadBytes(b / name), ReadBytes(r / name)) << name;
    }
  }
  EXPECT_FALSE(Contains(ReadBytes(b / "1-第一章 雾起.txt"), "decoy"));
  EXPECT_TRUE(Contains(Value(ReadCatalog(b / "book.json"), "info"), "一座灯塔"));
}

TEST(PathsAsNamed, TargetFolderWithABackslash) {
  TempDir base, reference;
  const fs::path target = base.path() / "we\\ird";
  RecordingObserver log, reference_log;
  EXPECT_TRUE(RunInto(SampleLibrary(), target, SampleBooks(), log).AllConverted());
  RunOn(SampleLibrary(), reference, SampleBooks(), reference_log);
  EXPECT_EQ(log.lines, reference_log.lines);
  EXPECT_FALSE(fs::exists(base.path() / "we"));
  std::size_t books = 0;
  for (const auto& book : fs::directory_iterator(reference.path() / "book")) {
    const fs::path written = target / "book" / book.path().filename();
    ASSERT_EQ(FileNames(written), FileNames(book.path())) << written;
    for (const std::string& name : FileNames(book.path())) {
      if (name != "book.json") {
        EXPECT_EQ(ReadBytes(written / name), ReadBytes(book.path() / name)) << name;
      }
    }
    EXPECT_EQ(Keys(ReadCatalog(written / "book.json")),
              Keys(ReadCatalog(book.path() / "book.json")));
    ++books;
  }
  EXPECT_EQ(books, 5u);
}

// A folder, FIFO or other file that is not a regular file counts as missing
// wherever a page, the list page, the cover or a picture is expected. The
// runs go to a child process so that a read that blocks shows as a failure.
TEST(SourceFiles, OnlyRegularFilesAreRead) {
  enum class Kind { Folder, Fifo, LinkToFifo };
  const std::vector<std::string> k1002 = {"1-第一封信.txt", "2-第二封信.txt", "4-第四封信.txt",
                                          "book.json"};
  std::vector<std::string> k1001 = {"1-第一章 雾起.txt",
                                    "2-第二章 守灯人.txt",
                                    "3-第三章 旧船票.txt",
                                    "4-第四章 潮声.txt",
                                    "5-第五章 远信.txt",
                                    "6-第六章 灯灭.txt",
                                    "anim.GIF",
                                    "book.json",
                                    "cover",
                                    "map.jpeg",
                                    "old.bmp",
                                    "pic1.jpg",
                                    "pic2.png"};
  auto without = [](std::vector<std::string> names, const std::string& name) {
    std::erase(names, name);
    return names;
  };
  struct Case {
    const char* name;
    const char* file;  // under chm/
    Kind kind;
    const char* book;
    std::vector<std::string> files;
    bool description;
  };
  const Case cases[] = {
      {"folder named like a page", "1002/203.htm", Kind::Folder, "a005bf784cc356ef", k1002, false},
      {"FIFO named like a page", "1002/203.htm", Kind::Fifo, "a005bf784cc356ef", k1002, false},
      {"FIFO in place of a page", "1001/102.htm", Kind::Fifo, "60c7e7dc6085f0dc",
       without(k1001, "2-第二章 守灯人.txt"), true},
      {"FIFO as the list page", "1001/list.htm", Kind::Fifo, "60c7e7dc6085f0dc", k1001, false},
      {"FIFO as the cover", "1001/cover.jpg", Kind::Fifo, "60c7e7dc6085f0dc",
       without(k1001, "cover"), true},
      {"FIFO as a picture", "1001/pic1.jpg", Kind::Fifo, "60c7e7dc6085f0dc",
       without(k1001, "pic1.jpg"), true},
      {"folder as a picture", "1001/pic1.jpg", Kind::Folder, "60c7e7dc6085f0dc",
       without(k1001, "pic1.jpg"), true},
      {"link to a FIFO as a page", "1001/102.htm", Kind::LinkToFifo, "60c7e7dc6085f0dc",
       without(k1001, "2-第二章 守灯人.txt"), true},
      {"link to a FIFO as the list page", "1001/list.htm", Kind::LinkToFifo, "60c7e7dc6085f0dc",
       k1001, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir source, target;
    CopySampleLibrary(source.path());
    fs::permissions(target.path(), fs::perms::all);
    const fs::path file = source.path() / "chm" / c.file;
    fs::remove(file);
    if (c.kind == Kind::Folder) {
      fs::create_directory(file);
    } else if (c.kind == Kind::Fifo) {
      ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
    } else {
      ASSERT_EQ(::mkfifo((source.path() / "fifo").c_str(), 0666), 0);
      fs::create_symlink(source.path() / "fifo", file);
    }
    ChildRun run = RunInChild(source.path(), target.path(),
                              {{u"北巷来信", u"1002", true}, {u"雾港灯塔-沈知远", u"1001", true}});
    ASSERT_FALSE(run.hung);
    EXPECT_EQ(run.status, 0);
    std::vector<std::string> expected = {kSampleMissingPage, "转换成功：北巷来信",
                                         "转换成功：雾港灯塔-沈知远", kFinal};
    // A page that is no regular file is a missing page, and named so.
    if (std::string(c.file) == "1001/102.htm") {
      expected.insert(expected.begin() + 2, "雾港灯塔：缺少网页 1 页：第二章 守灯人");
    }
    EXPECT_EQ(run.lines, expected);
    const fs::path book = target.path() / "book" / c.book;
    EXPECT_EQ(FileNames(book), c.files);
    EXPECT_FALSE(fs::exists(book / ("3-第三封信.txt")));
    const auto entries = ReadCatalog(book / "book.json");
    EXPECT_NE(Value(entries, "lastchapter"), "<absent>");
    if (std::string(c.book) == "60c7e7dc6085f0dc") {
      EXPECT_EQ(Contains(Value(entries, "info"), "一座灯塔"), c.description);
    }
  }
}

// A book whose page folder cannot be reached: a missing folder is said
// once and the book converts from its rows; a folder that cannot be listed
// or searched fails the book; a link out of the source is refused.
TEST(SourceFiles, PageFolderThatCannotBeReached) {
  enum class Outcome { Missing, Refused, Unreadable };
  struct Case {
    const char* name;
    std::function<void(const fs::path& chm, const fs::path& outside)> make;
    Outcome outcome;
  };
  const auto mode = [](fs::perms perms) {
    return [perms](const fs::path& chm, const fs::path&) { fs::permissions(chm / "1001", perms); };
  };
  const fs::perms x = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
  const fs::perms r = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const Case cases[] = {
      {"missing page folder",
       [](const fs::path& chm, const fs::path&) { fs::remove_all(chm / "1001"); },
       Outcome::Missing},
      {"no chm folder", [](const fs::path& chm, const fs::path&) { fs::remove_all(chm); },
       Outcome::Missing},
      {"file in place of the page folder",
       [](const fs::path& chm, const fs::path&) {
         fs::remove_all(chm / "1001");
         WriteBytes(chm / "1001", "not a folder");
       },
       Outcome::Missing},
      {"page folder linked outside",
       [](const fs::path& chm, const fs::path& outside) {
         fs::rename(chm / "1001", outside / "1001");
         fs::create_directory_symlink(outside / "1001", chm / "1001");
       },
       Outcome::Refused},
      {"chm linked outside",
       [](const fs::path& chm, const fs::path& outside) {
         fs::rename(chm, outside / "chm");
         fs::create_directory_symlink(outside / "chm", chm);
       },
       Outcome::Refused},
      {"page folder that cannot be listed", mode(x), Outcome::Unreadable},
      {"page folder that cannot be searched", mode(r), Outcome::Unreadable},
      {"page folder without any permission", mode(fs::perms::none), Outcome::Unreadable},
      {"chm without any permission",
       [](const fs::path& chm, const fs::path&) { fs::permissions(chm, fs::perms::none); },
       Outcome::Unreadable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir source, target, outside;
    CopySampleLibrary(source.path());
    fs::permissions(target.path(), fs::perms::all);
    c.make(source.path() / "chm", outside.path());
    ChildRun run = RunInChild(source.path(), target.path(),
                              {{u"雾港灯塔-沈知远", u"1001", true}, {u"北巷来信", u"1002", true}});
    ASSERT_FALSE(run.hung);
    const std::string folder = source.path().string() + "/chm/1001";
    const fs::path book = target.path() / "book/60c7e7dc6085f0dc";
    std::vector<std::string> expected;
    switch (c.outcome) {
      case Outcome::Missing:
        expected = {"雾港灯塔：找不到网页文件夹：" + folder, "转换成功：雾港灯塔-沈知远"};
        break;
      case Outcome::Refused:
        expected = {"雾港灯塔：路径不安全，已忽略：" + folder, "转换成功：雾港灯塔-沈知远"};
        break;
      case Outcome::Unreadable:
        expected = {"转换失败：雾港灯塔-沈知远Cannot open folder \"" + folder +
                    "\". Permission denied"};
        break;
    }
    const bool chm_gone = std::string(c.name) == "no chm folder" ||
                          std::string(c.name) == "chm without any permission";
    if (chm_gone && c.outcome == Outcome::Missing) {
      expected.push_back("北巷来信：找不到网页文件夹：" + source.path().string() + "/chm/1002");
      expected.push_back("转换成功：北巷来信");
    } else if (chm_gone) {
      expected.push_back("转换失败：北巷来信Cannot open folder \"" + source.path().string() +
                         "/chm/1002\". Permission denied");
    } else if (std::string(c.name) == "chm linked outside") {
      expected.push_back("北巷来信：路径不安全，已忽略：" + source.path().string() + "/chm/1002");
      expected.push_back("转换成功：北巷来信");
    } else {
      expected.push_back(kSampleMissingPage);
      expected.push_back("转换成功：北巷来信");
    }
    expected.push_back(kFinal);
    EXPECT_EQ(run.lines, expected);
    if (c.outcome == Outcome::Unreadable) {
      EXPECT_FALSE(fs::exists(book));  // nothing written for a book that fails here
    } else {
      EXPECT_EQ(FileNames(book), (std::vector<std::string>{"book.json"}));
      const auto entries = ReadCatalog(book / "book.json");
      EXPECT_EQ(Value(entries, "count"), "6");
      EXPECT_TRUE(Contains(Value(entries, "info"), R"("desc":"")"));
    }
  }
}

}  // namespace
}  // namespace orvell::app
