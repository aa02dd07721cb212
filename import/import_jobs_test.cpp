// The import on several worker threads against the same import on one: the
// same log lines in the same order, the same summary and the same files
// (catalogs compared entry by entry, update times aside), the observer
// called on the calling thread only, entries of one book folder never
// converted at once, and a stop request that leaves every catalog whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "import/import_run.h"
#include "import/import_test_util.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

// A recording observer that also notes every call made on another thread
// than the one that created it.
class SameThreadObserver : public RecordingObserver {
 public:
  void LogLine(const std::u16string& line) override {
    Check();
    RecordingObserver::LogLine(line);
  }
  void ClearLog() override {
    Check();
    RecordingObserver::ClearLog();
  }
  void Progress(const ImportProgress& p) override {
    Check();
    RecordingObserver::Progress(p);
  }
  void ProcessPendingEvents() override {
    Check();
    RecordingObserver::ProcessPendingEvents();
  }
  std::atomic<int> foreign_calls{0};

 private:
  void Check() {
    if (std::this_thread::get_id() != owner_) ++foreign_calls;
  }
  std::thread::id owner_ = std::this_thread::get_id();
};

// Every regular file under `folder` by relative path: a catalog as its
// entries in file order without their update times, any other file as its
// bytes.
std::map<std::string, std::string> Written(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::string content;
    if (e.path().filename() == "book.json") {
      for (const CatalogEntry& entry : ReadCatalog(e.path())) {
        content += entry.key + "=" + entry.value + "\n";
      }
    } else {
      content = ReadBytes(e.path());
    }
    files[fs::relative(e.path(), folder).string()] = content;
  }
  return files;
}

struct RunResult {
  ImportSummary summary;
  std::vector<std::string> lines;
  std::vector<ImportProgress> progress;
  std::map<std::string, std::string> files;
  int foreign_calls = 0;
  int pending_events = 0;
};

RunResult ImportWith(const fs::path& source, const std::vector<BookEntry>& books, unsigned jobs,
                     const std::atomic<bool>* stop = nullptr) {
  TempDir target;
  SameThreadObserver log;
  ImportSettings settings;
  settings.source_dir = TextFromPath(source) + u"/";
  settings.target_dir = target.Text();
  settings.books = books;
  settings.jobs = jobs;
  settings.stop = stop;
  RunResult run;
  run.summary = RunImport(settings, log);
  run.lines = log.lines;
  run.progress = log.progress;
  run.files = Written(target.path());
  run.foreign_calls = log.foreign_calls.load();
  run.pending_events = log.pending_events;
  return run;
}

TEST(ImportJobs, SeveralJobsWriteAndLogWhatOneJobDoes) {
  // A copy of the sample whose 听雨楼 has no page folder: its warning line
  // must come before its result line.
  TempDir source;
  CopySampleLibrary(source.path());
  fs::remove_all(source.path() / "chm" / "1003");
  std::vector<BookEntry> unchecked_and_missing = SampleBooks();
  unchecked_and_missing[1].checked = false;
  unchecked_and_missing.insert(unchecked_and_missing.begin() + 2, {u"幽灵之书", u"ghost", true});
  // A second entry of one book under another name; an unknown id in
  // another letter case (NovelIDs compare exactly, so it finds no row).
  unchecked_and_missing.push_back({u"雾港灯塔", u"1001", true});
  unchecked_and_missing.push_back({u"幽灵之书", u"GHOST", true});
  // The same entries again and again: each repeat converts the book again in
  // place, after the entry before it has ended.
  std::vector<BookEntry> repeated;
  for (const char16_t* id : {u"1001", u"1002", u"1001", u"1001", u"1003", u"1002", u"1001", u"1005",
                             u"1001", u"1002", u"1001", u"1001"}) {
    for (const BookEntry& b : SampleBooks()) {
      if (b.id == id) repeated.push_back(b);
    }
  }
  struct Case {
    const char* name;
    fs::path source;
    std::vector<BookEntry> books;
  };
  const Case cases[] = {
      {"the sample", SampleLibrary(), SampleBooks()},
      {"a missing page folder", source.path(), SampleBooks()},
      {"unchecked, unknown and repeated entries", source.path(), unchecked_and_missing},
      {"the same books many times", SampleLibrary(), repeated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult one = ImportWith(c.source, c.books, 1);
    ASSERT_EQ(one.lines.back(), kFinal);
    for (unsigned jobs : {2u, 3u, 8u, 0u}) {
      SCOPED_TRACE("jobs " + std::to_string(jobs));
      const RunResult several = ImportWith(c.source, c.books, jobs);
      EXPECT_EQ(several.lines, one.lines);
      EXPECT_EQ(several.files, one.files);
      EXPECT_EQ(several.summary.converted(), one.summary.converted());
      EXPECT_EQ(several.summary.not_found, one.summary.not_found);
      EXPECT_EQ(several.summary.failed, one.summary.failed);
      EXPECT_EQ(several.summary.chapters, one.summary.chapters);
      EXPECT_EQ(several.summary.texts_written, one.summary.texts_written);
      EXPECT_EQ(several.summary.pages_missing, one.summary.pages_missing);
      EXPECT_EQ(several.summary.AllConverted(), one.summary.AllConverted());
      EXPECT_EQ(several.foreign_calls, 0);
      EXPECT_GT(several.pending_events, 0);
      // Progress runs through the books in list order and ends where one
      // job's ends.
      ASSERT_FALSE(several.progress.empty());
      for (std::size_t i = 1; i < several.progress.size(); ++i) {
        EXPECT_LE(several.progress[i - 1].book_index, several.progress[i].book_index);
      }
      const ImportProgress& last = several.progress.back();
      EXPECT_EQ(last.book_index, one.progress.back().book_index);
      EXPECT_EQ(last.chapter_index, one.progress.back().chapter_index);
      EXPECT_EQ(last.chapter_count, one.progress.back().chapter_count);
      EXPECT_EQ(last.book_name, one.progress.back().book_name);
    }
  }
}

// Sets the stop flag once the progress reaches a given chapter of a book.
class StopAt : public SameThreadObserver {
 public:
  StopAt(std::size_t book, std::size_t chapter) : book_(book), chapter_(chapter) {}
  void Progress(const ImportProgress& p) override {
    SameThreadObserver::Progress(p);
    if (p.book_index == book_ && p.chapter_index >= chapter_) stop = true;
  }
  std::atomic<bool> stop{false};

 private:
  std::size_t book_, chapter_;
};

TEST(ImportJobs, AStopRequestLeavesEveryCatalogWhole) {
  const std::vector<BookEntry> books = SampleBooks();
  const std::map<std::string, std::string> folder_of = {{"北巷来信", "a005bf784cc356ef"},
                                                        {"听雨楼", "c183a2107d5393a7"},
                                                        {"雾港灯塔-沈知远", "60c7e7dc6085f0dc"},
                                                        {"未竟之书", "545552b96166b25f"},
                                                        {"双月记", "94d6c69977c99531"}};
  struct Case {
    const char* name;
    bool before_the_run;
    std::size_t book, chapter;
  };
  const Case cases[] = {
      {"before the run", true, 0, 0},
      {"in the first book", false, 0, 1},
      {"in the third book", false, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir target;
    StopAt log(c.book, c.chapter);
    log.stop = c.before_the_run;
    ImportSettings settings;
    settings.source_dir = TextFromPath(SampleLibrary()) + u"/";
    settings.target_dir = target.Text();
    settings.books = books;
    settings.jobs = 3;
    settings.stop = &log.stop;
    const ImportSummary summary = RunImport(settings, log);
    EXPECT_EQ(log.foreign_calls.load(), 0);
    ASSERT_FALSE(log.lines.empty());
    // The run ends early unless the request came after the last book had
    // been taken up and every book in progress was on its last chapter.
    const bool stopped = log.lines.back() == "导入已中止";
    EXPECT_EQ(summary.stopped, stopped);
    if (c.before_the_run) {
      EXPECT_EQ(log.lines, (std::vector<std::string>{"导入已中止"}));
      EXPECT_EQ(summary.not_started, 5u);
    }
    if (!stopped) {
      EXPECT_EQ(log.lines.back(), kFinal);
    }

    // One result line per book taken up, in list order (a book's line that
    // names its missing pages aside); then nothing for the books not
    // started, which have no folder.
    std::vector<std::string> results;
    for (const std::string& line : log.lines) {
      if (line.find("：缺少网页 ") == std::string::npos) results.push_back(line);
    }
    const std::size_t reported = results.size() - 1;
    EXPECT_EQ(summary.converted() + summary.stopped_books, reported);
    EXPECT_EQ(summary.converted() + summary.stopped_books + summary.not_started, 5u);
    EXPECT_LE(summary.stopped_books, 3u);
    for (std::size_t i = 0; i < books.size(); ++i) {
      const std::string name = ToUtf8(books[i].name);
      const fs::path folder = target.path() / "book" / folder_of.at(name);
      if (i >= reported) {
        EXPECT_FALSE(fs::exists(folder)) << name;
        continue;
      }
      const std::string& line = results[i];
      if (line.starts_with("转换中止：" + name + "，已转换 ")) {
        // Not kept: the new book's folder is gone.
        EXPECT_TRUE(line.ends_with("，未保留，下次导入会重新转换")) << line;
        EXPECT_FALSE(fs::exists(folder)) << name;
        continue;
      }
      EXPECT_EQ(line, "转换成功：" + name);
      EXPECT_NE(Value(ReadCatalog(folder / "book.json"), "count"), "<absent>") << name;
      for (const std::string& file : FileNames(folder)) {
        EXPECT_EQ(file.find(".part"), std::string::npos) << folder / file;
      }
    }
  }
}

}  // namespace
}  // namespace orvell::app
