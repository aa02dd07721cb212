// The target folder is the live library of another program: its entries
// in book.json survive an import, a second import waits its turn, a book
// reaches the disk before its catalog, and a full target leaves no
// half-made book.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <thread>

#include "base/little_endian.h"
#include "datafile/data_file_format.h"
#include "import/convert_book.h"
#include "import/import_test_util.h"
#include "import/target_library.h"
#include "platform/file_io.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

// The sample's first book in list order and its folder name.
const BookEntry kBook = {u"雾港灯塔-沈知远", u"1001", true};
constexpr char kBookFolder[] = "book/60c7e7dc6085f0dc";

ImportSummary Import(const fs::path& source, const fs::path& target, std::vector<BookEntry> books,
                     RecordingObserver& log, unsigned jobs = 1) {
  ImportSettings settings;
  settings.source_dir = TextFromPath(source) + u"/";
  settings.target_dir = TextFromPath(target) + u"/";
  settings.books = std::move(books);
  settings.jobs = jobs;
  return RunImport(settings, log);
}

// Makes the book's first text differ from what the import writes, so that
// the next import of the book commits its catalog (an unchanged book writes
// nothing).
void ChangeABookText(const fs::path& target) {
  const fs::path text = target / kBookFolder / "1-第一章 雾起.txt";
  fs::remove(text);
  WriteBytes(text, "changed");
}

// One string entry as a writer of the format appends it.
std::string Entry(const std::u16string& key, const std::u16string& value) {
  datafile::EntryHeader header;
  header.key = datafile::FieldOfKey(key);
  header.size = static_cast<int32_t>(2 * value.size() + 2);
  header.update = 46000.5;
  std::string bytes(datafile::kEntryHeaderSize + header.size, '\0');
  datafile::EncodeEntryHeader(reinterpret_cast<uint8_t*>(bytes.data()), header);
  for (std::size_t i = 0; i < value.size(); ++i) {
    EncodeFixed16(reinterpret_cast<uint8_t*>(bytes.data()) + datafile::kEntryHeaderSize + 2 * i,
                  value[i]);
  }
  return bytes;
}

// While a book is imported again and again, another program appends its own
// entries to the book's catalog, opening it by name each time. Every entry
// it appended is there afterwards, and the catalog reads whole.
TEST(LiveLibrary, EntriesAnotherProgramAppendsMeanwhileSurvive) {
  TempDir target;
  RecordingObserver first;
  ASSERT_TRUE(Import(SampleLibrary(), target.path(), {kBook}, first).AllConverted());
  const fs::path catalog = target.path() / kBookFolder / "book.json";

  // About as often as a reader saves its place, but far more often: a
  // couple of thousand entries over the imports.
  constexpr int kEntries = 2000;
  std::atomic<bool> done{false};
  std::atomic<int> appended{0};
  std::thread other_program([&] {
    for (int i = 0; i < kEntries && !done.load(); ++i) {
      const int fd = ::open(catalog.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0) << std::strerror(errno);
      const std::string entry = Entry(u"note_" + FromUtf8(std::to_string(i)), u"mine");
      ASSERT_EQ(::write(fd, entry.data(), entry.size()), static_cast<ssize_t>(entry.size()));
      ::close(fd);
      appended.store(i + 1);
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  });
  for (int imports = 0; imports < 20 || (appended.load() < kEntries && imports < 2000); ++imports) {
    ChangeABookText(target.path());
    RecordingObserver log;
    ASSERT_TRUE(Import(SampleLibrary(), target.path(), {kBook}, log).AllConverted());
  }
  done = true;
  other_program.join();

  const std::vector<CatalogEntry> entries = ReadCatalog(catalog);
  std::set<std::string> keys;
  for (const CatalogEntry& e : entries) keys.insert(e.key);
  for (int i = 0; i < appended.load(); ++i) {
    const std::string key = "note_" + std::to_string(i);
    EXPECT_EQ(Value(entries, key), "mine") << key << " of " << appended.load();
  }
  EXPECT_EQ(Value(entries, "count"), "6");
  EXPECT_TRUE(keys.count("chapter_5"));
  for (const std::string& name : FileNames(target.path() / kBookFolder)) {
    EXPECT_FALSE(name.find(".part") != std::string::npos) << name;
  }
}

// Programs that save by writing the whole catalog anew: in place (truncate,
// then write) or as a new file renamed over book.json. Each save reads the
// file, adds its own entry and writes the result. While a book is imported
// again and again, no book fails because it read the file in the middle of
// a save, and no save is lost: the saves that an import displaces are
// merged, and no one reads book.json while it lacks one of them.
TEST(LiveLibrary, ProgramsThatRewriteTheCatalogLoseNoSave) {
  enum class Writer { InPlace, ByRename };
  for (const Writer writer : {Writer::InPlace, Writer::ByRename}) {
    SCOPED_TRACE(writer == Writer::InPlace ? "in place" : "by rename");
    TempDir target;
    RecordingObserver first;
    ASSERT_TRUE(Import(SampleLibrary(), target.path(), {kBook}, first).AllConverted());
    const fs::path catalog = target.path() / kBookFolder / "book.json";
    const fs::path temp = target.path() / kBookFolder / "book.json.save";

    std::atomic<bool> done{false};
    std::atomic<int> saved{0};
    // The file's identity, which a careful writer checks before its rename
    // so that it does not save over a file it has not read.
    const auto identity = [&catalog] {
      struct stat info {};
      ::stat(catalog.c_str(), &info);
      return std::make_pair(info.st_ino, info.st_size);
    };
    std::thread other_program([&] {
      for (int i = 0; !done.load(); ++i) {
        const std::string entry = Entry(u"save_" + FromUtf8(std::to_string(i)), u"mine");
        if (writer == Writer::InPlace) {
          // Reads the file it opened, then truncates and writes it.
          const int fd = ::open(catalog.c_str(), O_RDWR | O_CLOEXEC);
          ASSERT_GE(fd, 0) << std::strerror(errno);
          struct stat info {};
          ASSERT_EQ(::fstat(fd, &info), 0);
          std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
          ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
          bytes += entry;
          ASSERT_EQ(::ftruncate(fd, 0), 0);
          ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0),
                    static_cast<ssize_t>(bytes.size()));
          ::close(fd);
        } else {
          for (;;) {
            const auto read_from = identity();
            const std::string bytes = ReadBytes(catalog) + entry;
            WriteBytes(temp, bytes);
            if (identity() != read_from) continue;
            ASSERT_EQ(::rename(temp.c_str(), catalog.c_str()), 0);
            break;
          }
        }
        saved.store(i + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
    int contended = 0;
    for (int imports = 0; imports < 40; ++imports) {
      ChangeABookText(target.path());
      RecordingObserver log;
      const ImportSummary summary = Import(SampleLibrary(), target.path(), {kBook}, log);
      EXPECT_TRUE(summary.AllConverted()) << ToUtf8(summary.books.at(0).reason);
      contended += summary.incomplete;
    }
    done = true;
    other_program.join();

    const std::vector<CatalogEntry> entries = ReadCatalog(catalog);
    int lost = 0;
    for (int i = 0; i < saved.load(); ++i)
      lost += Value(entries, "save_" + std::to_string(i)) != "mine";
    EXPECT_GT(saved.load(), 0);
    EXPECT_EQ(lost, 0) << "of " << saved.load() << " saves";
    RecordProperty("saves", saved.load());
    RecordProperty("contended", contended);
  }
}

// A copy of the sample library in `dir` whose first book's chapter texts
// and cover all change.
void ChangedSample(const fs::path& dir) {
  CopySampleLibrary(dir);
  const fs::path pages = dir / "chm" / "1001";
  for (const std::string& name : FileNames(pages)) {
    std::string bytes = ReadBytes(pages / name);
    if (name.ends_with(".htm")) {
      const std::string mark = "<!--BookContent Start-->";
      const std::size_t at = bytes.find(mark);
      if (at != std::string::npos) bytes.insert(at + mark.size(), "changed");
    } else if (name == "cover.jpg") {
      bytes += "changed";
    }
    WriteBytes(pages / name, bytes);
  }
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const std::string& name : FileNames(folder)) files[name] = ReadBytes(folder / name);
  return files;
}

// A re-import that would change a book's texts and cover fails at its first
// write, rename or flush: the book fails with the system's reason and its
// folder keeps every file as it was, byte for byte.
TEST(LiveLibrary, AFaultAtAWriteRenameOrFlushOfAReimportKeepsThePreviousFiles) {
  TempDir changed;
  ChangedSample(changed.path());
  for (const FileFaultStep step :
       {FileFaultStep::Write, FileFaultStep::Rename, FileFaultStep::Flush}) {
    SCOPED_TRACE(static_cast<int>(step));
    TempDir target;
    RecordingObserver first;
    ASSERT_TRUE(Import(SampleLibrary(), target.path(), {kBook}, first).AllConverted());
    const fs::path book = target.path() / kBookFolder;
    const auto before = Contents(book);
    SetFileFaultInjector(
        [step](FileFaultStep at, const fs::path&) { return at == step ? EIO : 0; });
    RecordingObserver log;
    const ImportSummary summary = Import(changed.path(), target.path(), {kBook}, log);
    SetFileFaultInjector({});
    EXPECT_EQ(summary.failed, 1u);
    EXPECT_NE(ToUtf8(summary.books.at(0).reason).find(std::strerror(EIO)), std::string::npos)
        << ToUtf8(summary.books.at(0).reason);
    EXPECT_EQ(Contents(book), before);
  }
}

// A re-import that rewrites a book's texts and cover is killed at each of
// its writes, renames and flushes in turn: afterwards every file of the
// book that was there is still there, each with its old bytes or its new
// ones, whole, and the catalog reads.
TEST(LiveLibrary, AKillAtAnyStepOfAReimportLeavesEveryFileWhole) {
  TempDir changed, old_ref, new_ref;
  ChangedSample(changed.path());
  RecordingObserver log;
  ASSERT_TRUE(Import(SampleLibrary(), old_ref.path(), {kBook}, log).AllConverted());
  ASSERT_TRUE(Import(changed.path(), new_ref.path(), {kBook}, log).AllConverted());
  const fs::path old_book = old_ref.path() / kBookFolder, new_book = new_ref.path() / kBookFolder;

  int killed = 0;
  for (int step = 1; step < 200; ++step) {
    TempDir target;
    fs::copy(old_ref.path(), target.path(), fs::copy_options::recursive);
    ForkedRun child([&] {
      int steps = 0;
      SetFileFaultInjector([&steps, step](FileFaultStep, const fs::path&) {
        if (++steps == step) ::raise(SIGKILL);
        return 0;
      });
      RecordingObserver quiet;
      Import(changed.path(), target.path(), {kBook}, quiet);
      return std::string();
    });
    int status;
    child.Finish(status);
    const fs::path book = target.path() / kBookFolder;
    for (const std::string& name : FileNames(old_book)) {
      if (name == "book.json") continue;
      ASSERT_TRUE(fs::exists(book / name)) << name << " at step " << step;
      const std::string bytes = ReadBytes(book / name);
      EXPECT_TRUE(bytes == ReadBytes(old_book / name) || bytes == ReadBytes(new_book / name))
          << name << " at step " << step;
    }
    EXPECT_NO_THROW(ReadCatalog(book / "book.json")) << "at step " << step;
    if (status == 0) break;  // the run went through: no step left to kill at
    ++killed;
  }
  EXPECT_GT(killed, 3);
  RecordProperty("killed", killed);
}

// Another import holds the library: the run is refused before it writes
// anything, with a message that says so.
TEST(LiveLibrary, ASecondImportIntoTheSameTargetIsRefused) {
  TempDir target;
  TargetLibrary held;
  ASSERT_EQ(held.Open(target.Text()), u"");
  RecordingObserver log;
  const ImportSummary summary = Import(SampleLibrary(), target.path(), SampleBooks(), log);
  EXPECT_FALSE(summary.started);
  EXPECT_EQ(summary.error, kTargetBusyMessage + TextFromPath(target.path() / "book/"));
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(fs::is_empty(target.path() / "book"));
}

// Two processes import the sample into one target at the same moment, many
// times: each either converts every book or is refused whole; no book fails.
TEST(LiveLibrary, TwoImportsIntoOneTargetNeverCollide) {
  TempDir target;
  int refused = 0;
  const auto verdict = [](const ImportSummary& s) {
    return s.AllConverted() ? 'c' : (!s.started && !s.error.empty() ? 'r' : 'f');
  };
  for (int round = 0; round < 12; ++round) {
    ForkedRun other([&] {
      RecordingObserver log;
      return std::string(1, verdict(Import(SampleLibrary(), target.path(), SampleBooks(), log)));
    });
    RecordingObserver log;
    const ImportSummary mine = Import(SampleLibrary(), target.path(), SampleBooks(), log);
    int status;
    const std::string theirs = other.Finish(status);
    EXPECT_EQ(status, 0);
    const char my_verdict = verdict(mine);
    EXPECT_NE(my_verdict, 'f') << ToUtf8(mine.error);
    EXPECT_NE(theirs, "f");
    EXPECT_TRUE(my_verdict == 'c' || theirs == "c");
    refused += (my_verdict == 'r') + (theirs == "r");
  }
  // Whatever the timing, the library ends whole.
  const std::vector<CatalogEntry> entries = ReadCatalog(target.path() / kBookFolder / "book.json");
  EXPECT_EQ(Value(entries, "count"), "6");
  RecordProperty("refused", refused);
}

// Each book reaches the disk before the catalog that lists it: one syncfs
// once its texts, cover, pictures and the catalog's working copy are
// written, then the rename, then the book folder's flush.
TEST(LiveLibrary, ABookIsFlushedBeforeItsCatalogTakesItsName) {
  TempDir target;
  const fs::path book = target.path() / kBookFolder;
  struct Step {
    FileSyncStep step;
    fs::path path;
    std::vector<std::string> files;  // of the book folder, at a syncfs
  };
  std::vector<Step> steps;
  SetFileSyncWatcher([&](FileSyncStep step, const fs::path& path) {
    steps.push_back(
        {step, path,
         step == FileSyncStep::FileSystem ? FileNames(book) : std::vector<std::string>{}});
  });
  RecordingObserver log;
  const bool converted = Import(SampleLibrary(), target.path(), {kBook}, log).AllConverted();
  SetFileSyncWatcher({});
  ASSERT_TRUE(converted);

  const fs::path copy = WorkingCopyName(book / "book.json");
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].step, FileSyncStep::FileSystem);
  EXPECT_EQ(steps[0].path, copy);
  std::vector<std::string> written = FileNames(book);
  std::replace(written.begin(), written.end(), std::string("book.json"), copy.filename().string());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(steps[0].files, written);  // everything but the catalog's name
  EXPECT_EQ(steps[1].step, FileSyncStep::Rename);
  EXPECT_EQ(steps[1].path, book / "book.json");
  EXPECT_EQ(steps[2].step, FileSyncStep::Folder);
  EXPECT_EQ(steps[2].path, book);
}

// A page folder that lacks pages gets one line naming them before the
// book's result line: ten titles at the most, then "等".
TEST(MissingPages, NamedInOneLineTenAtTheMost) {
  TempDir source, target;
  fs::copy_file(fs::path(ORVELL_BENCH_DATA_DIR) / "large.mdb", source.path() / "pim.mdb");
  fs::create_directories(source.path() / "chm/B0001");  // 200 chapters, no page
  RecordingObserver log;
  const ImportSummary summary = Import(source.path(), target.path(), {{u"B", u"B0001", true}}, log);
  ASSERT_TRUE(summary.AllConverted());
  ASSERT_EQ(log.lines.size(), 3u);
  const std::string& line = log.lines[0];
  const std::vector<CatalogEntry> entries =
      ReadCatalog(target.path() / "book" / fs::directory_iterator(target.path() / "book")->path() /
                  "book.json");
  std::string expected = Value(entries, "title") + "：缺少网页 200 页：";
  for (int n = 0; n < 10; ++n) {
    const std::string record = Value(entries, "chapter_" + std::to_string(n));
    const std::size_t at = record.find("\"title\":\"") + 9;
    expected += (n > 0 ? "、" : "") + record.substr(at, record.find('"', at) - at);
  }
  EXPECT_EQ(line, expected + "等");
  EXPECT_EQ(log.lines[1], "转换成功：B");
  EXPECT_EQ(summary.pages_missing, 200u);
}

// A target with little room: the import runs until the disk is full, then
// starts no further book. Nothing is left half-made: no text cut short or
// empty, no folder of a failed book that the run created, no catalog of a
// failed book. Needs a small file system of its own (a tmpfs in a mount
// namespace of the test's child).
TEST(ImportFaults, AFullTargetEndsTheImportAndLeavesNothingHalfMade) {
  TempDir reference, target, seen, source;
  CopySampleLibrary(source.path());
  RecordingObserver whole;
  ASSERT_TRUE(Import(source.path(), reference.path(), SampleBooks(), whole).AllConverted());

  ForkedRun child([&] {
    const int flags = CLONE_NEWNS | (::geteuid() == 0 ? 0 : CLONE_NEWUSER);
    if (::unshare(flags) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", target.path().c_str(), "tmpfs", 0, "size=40k,nr_inodes=400") != 0) {
      ::_exit(77);
    }
    RecordingObserver log;
    const ImportSummary s = Import(source.path(), target.path(), SampleBooks(), log);
    std::string out = std::to_string(s.failed) + " " + std::to_string(s.not_started) + " " +
                      std::to_string(s.no_space) + "\n";
    for (const std::string& line : log.lines) out += line + "\n";
    fs::copy(target.path(), seen.path(), fs::copy_options::recursive);
    return out;
  });
  int status;
  const std::vector<std::string> lines = SplitLines(child.Finish(status));
  if (status == 77) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_EQ(status, 0);

  ASSERT_GE(lines.size(), 3u);
  unsigned failed = 0, not_started = 0;
  int no_space = 0;
  std::sscanf(lines[0].c_str(), "%u %u %d", &failed, &not_started, &no_space);
  EXPECT_GE(failed, 1u);
  EXPECT_EQ(no_space, ENOSPC);
  const std::string reason = std::strerror(ENOSPC);
  std::size_t failures = 0;
  for (const std::string& line : lines) {
    if (line.starts_with("转换失败：")) {
      ++failures;
      EXPECT_NE(line.find(reason), std::string::npos) << line;
    }
  }
  EXPECT_EQ(failures, failed);
  EXPECT_EQ(lines.back(), not_started > 0 ? "导入已中止" : kFinal);
  if (not_started > 0) {
    EXPECT_EQ(lines[lines.size() - 2], "目标文件夹没有空间了，其余的书没有开始转换：" + reason);
  }

  // Every book folder left holds a catalog, and every file in it is whole:
  // the same bytes as the import on a target with room.
  std::size_t folders = 0;
  for (const auto& folder : fs::directory_iterator(seen.path() / "book")) {
    ++folders;
    EXPECT_TRUE(fs::exists(folder.path() / "book.json")) << folder.path();
    for (const std::string& name : FileNames(folder.path())) {
      if (name == "book.json") continue;
      const fs::path full = reference.path() / "book" / folder.path().filename() / name;
      EXPECT_EQ(ReadBytes(folder.path() / name), ReadBytes(full)) << name;
    }
  }
  EXPECT_LT(folders, 5u);
}

}  // namespace
}  // namespace orvell::app
