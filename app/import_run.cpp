#include "app/import_run.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/convert_book.h"
#include "app/source_library.h"
#include "app/source_paths.h"
#include "app/target_library.h"
#include "base/file_io.h"
#include "base/ascii.h"
#include "base/unicode.h"
#include "extract/file_helpers.h"
#include "extract/identifiers.h"
#include "extract/pattern.h"

namespace orvell::app {

namespace {
constexpr char16_t kFinalLine[] = u"转换完毕，请打开Dravikv5或者刷新离线作品";
constexpr char16_t kStoppedLine[] = u"导入已中止";
// Before kStoppedLine when a full target ended the run early; the system's
// reason follows.
constexpr char16_t kNoSpaceLine[] = u"目标文件夹没有空间了，其余的书没有开始转换：";

std::u16string Decimal(std::size_t n) { return FromUtf8(std::to_string(n)); }

bool StopRequested(const ImportSettings& settings) {
  return settings.stop != nullptr && settings.stop->load();
}

// How one book ended; its counts are in the context's BookResult.
enum class BookEnd { Converted, NotFound, Failed, Stopped };

// Converts one entry with ConvertBook and logs its result line on the
// context's observer.
BookEnd ConvertEntry(ConvertContext& context, const BookEntry& entry) {
  ImportObserver& log = context.observer;
  try {
    const bool found = ConvertBook(context, entry.id);
    if (context.book.stopped) {
      log.LogLine(u"转换中止：" + entry.name + u"，已转换 " + Decimal(context.book.chapters) +
                  u"/" + Decimal(context.progress.chapter_count) + u" 章");
      return BookEnd::Stopped;
    }
    if (found) {
      log.LogLine(u"转换成功：" + entry.name);
      return BookEnd::Converted;
    }
    log.LogLine(u"转换失败：" + entry.name + u", " + entry.id);
    return BookEnd::NotFound;
  } catch (const FileError& e) {
    log.LogLine(u"转换失败：" + entry.name + FromUtf8(e.what()));
    if (IsNoSpaceError(e.error())) context.book.no_space = e.error();
    return BookEnd::Failed;
  } catch (const std::exception& e) {
    log.LogLine(u"转换失败：" + entry.name + FromUtf8(e.what()));
    return BookEnd::Failed;
  }
}

void CountBook(ImportSummary& summary, BookEnd end, const BookResult& book) {
  switch (end) {
    case BookEnd::Converted:
      ++summary.converted;
      break;
    case BookEnd::NotFound:
      ++summary.not_found;
      break;
    case BookEnd::Failed:
      ++summary.failed;
      break;
    case BookEnd::Stopped:
      summary.stopped = true;
      ++summary.stopped_books;
      break;
  }
  if (book.no_space != 0) summary.no_space = book.no_space;
  // A failed book counts the texts it left (ConvertBook: none in a folder
  // it made, and no chapter, since it commits no catalog).
  summary.chapters += book.chapters;
  summary.texts_written += book.texts_written;
  summary.pages_missing += book.pages_missing;
}

// The checked books one after the other on this thread.
void ConvertInTurn(const ImportSettings& settings, SourceLibrary& library, ImportObserver& observer,
                   std::size_t book_count, ImportSummary& summary) {
  ConvertContext context(library, settings.source_dir, settings.target_dir, observer);
  context.stop = settings.stop;
  context.progress.book_count = book_count;
  for (const BookEntry& entry : settings.books) {
    if (!entry.checked) continue;
    if (summary.stopped || summary.no_space != 0 || StopRequested(settings)) {
      summary.stopped = true;
      ++summary.not_started;
      continue;
    }
    context.progress.book_name = entry.name;
    context.progress.chapter_index = 0;
    context.progress.chapter_count = 0;
    observer.Progress(context.progress);
    CountBook(summary, ConvertEntry(context, entry), context.book);
    ++context.progress.book_index;
  }
}

// One checked entry of a run on several workers.
struct BookSlot {
  enum class State { Waiting, Running, Done };

  const BookEntry* entry = nullptr;
  std::size_t index = 0;  // among the checked entries
  // Earlier entries that write the same book folder; this one starts once
  // they are all Done.
  std::vector<std::size_t> after;
  State state = State::Waiting;  // guarded by the run's mutex
  // Written by the worker while Running, read by the reporting thread once
  // Done (the mutex orders the two).
  std::vector<std::u16string> lines;
  BookEnd end = BookEnd::Failed;
  BookResult result;
  std::exception_ptr unexpected;  // anything but a std::exception
  // How far the chapters are, for the progress; read while Running.
  std::atomic<std::size_t> chapter_index{0};
  std::atomic<std::size_t> chapter_count{0};
};

// A worker's observer: it keeps the book's lines and chapter progress in the
// book's slot. ProcessPendingEvents stays with the reporting thread.
class SlotObserver : public ImportObserver {
 public:
  void Use(BookSlot& slot) { slot_ = &slot; }
  void LogLine(const std::u16string& line) override { slot_->lines.push_back(line); }
  void ClearLog() override {}
  void Progress(const ImportProgress& progress) override {
    slot_->chapter_count.store(progress.chapter_count, std::memory_order_relaxed);
    slot_->chapter_index.store(progress.chapter_index, std::memory_order_relaxed);
  }

 private:
  BookSlot* slot_ = nullptr;
};

// The checked books converted by `jobs` worker threads while the calling
// thread reports them in list order.
class ParallelRun {
 public:
  ParallelRun(const ImportSettings& settings, SourceLibrary& library, ImportObserver& observer)
      : settings_(settings),
        library_(library),
        observer_(observer),
        slots_(static_cast<std::size_t>(
            std::count_if(settings.books.begin(), settings.books.end(),
                          [](const BookEntry& entry) { return entry.checked; }))) {
    std::size_t index = 0;
    for (const BookEntry& entry : settings.books) {
      if (!entry.checked) continue;
      slots_[index].entry = &entry;
      slots_[index].index = index;
      ++index;
    }
    OrderSameFolders();
  }
  ParallelRun(const ParallelRun&) = delete;
  ParallelRun& operator=(const ParallelRun&) = delete;
  // Also on an error of the observer: no further book is taken up, and the
  // books in progress are finished before the run's state goes.
  ~ParallelRun() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      abandoned_ = true;
    }
    work_ready_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  // False when no worker thread could be started (nothing was done).
  bool Run(unsigned jobs, ImportSummary& summary) {
    jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, slots_.size()));
    workers_.reserve(jobs);
    for (unsigned i = 0; i < jobs; ++i) {
      try {
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.emplace_back(&ParallelRun::Work, this, library_.SharingConnection());
        ++workers_left_;
      } catch (const std::system_error&) {
        break;  // fewer workers than asked for
      }
    }
    if (workers_.empty()) return false;
    Report(summary);
    return true;
  }

 private:
  // Entries that would write one book folder: the same NovelID (the page
  // folder is found ignoring case) or the same ListUrl, both ignoring ASCII
  // case; the folder's name comes from the lowered ListUrl.
  void OrderSameFolders() {
    std::unordered_map<std::u16string, std::size_t> last;
    for (BookSlot& slot : slots_) {
      std::vector<std::u16string> keys = {u"id:" + AsciiLowerCopy(slot.entry->id)};
      try {
        Recordset row = library_.connection().OpenBook(slot.entry->id);
        if (!row.AtEnd()) {
          keys.push_back(u"book:" +
                         extract::Md5Short(AsciiLowerCopy(row.FieldText(u"ListUrl")), 16));
        }
      } catch (const DatabaseError&) {
        // The book fails the same way when its worker reads it.
      }
      for (const std::u16string& key : keys) {
        auto [it, first] = last.try_emplace(key, slot.index);
        if (first) continue;
        slot.after.push_back(it->second);
        it->second = slot.index;
      }
    }
  }

  // The next book a worker may start, or null when none is left or the run
  // is stopping. Waits while the books left wait for an earlier entry of
  // their folder.
  BookSlot* Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (abandoned_ || no_space_ || StopRequested(settings_)) return nullptr;
      bool left = false;
      for (std::size_t i = first_waiting_; i < slots_.size(); ++i) {
        BookSlot& slot = slots_[i];
        if (slot.state != BookSlot::State::Waiting) continue;
        left = true;
        const bool free = std::all_of(slot.after.begin(), slot.after.end(), [&](std::size_t a) {
          return slots_[a].state == BookSlot::State::Done;
        });
        if (!free) continue;
        slot.state = BookSlot::State::Running;
        while (first_waiting_ < slots_.size() &&
               slots_[first_waiting_].state != BookSlot::State::Waiting) {
          ++first_waiting_;
        }
        return &slot;
      }
      if (!left) return nullptr;
      // An earlier entry of the folder is running and says when it is done;
      // the timeout only bounds how late a stop request is seen here.
      work_ready_.wait_for(lock, std::chrono::milliseconds(100));
    }
  }

  void Work(SourceLibrary library) {
    SlotObserver log;
    ConvertContext context(library, settings_.source_dir, settings_.target_dir, log);
    context.stop = settings_.stop;
    context.progress.book_count = slots_.size();
    while (BookSlot* slot = Take()) {
      log.Use(*slot);
      context.progress.book_index = slot->index;
      context.progress.book_name = slot->entry->name;
      context.progress.chapter_index = 0;
      context.progress.chapter_count = 0;
      try {
        slot->end = ConvertEntry(context, *slot->entry);
      } catch (...) {
        slot->unexpected = std::current_exception();
      }
      slot->result = context.book;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        slot->state = BookSlot::State::Done;
        // A full target fails every book after it: none is taken up.
        if (context.book.no_space != 0) no_space_ = true;
      }
      work_ready_.notify_all();
      book_done_.notify_all();
    }
    library.CloseConnection();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      --workers_left_;
    }
    book_done_.notify_all();
  }

  // On the calling thread: reports the books in list order as they end,
  // the progress of the first one not reported, and lets pending events
  // through while it waits.
  void Report(ImportSummary& summary) {
    ImportProgress progress;
    progress.book_count = slots_.size();
    std::size_t shown = slots_.size();  // the book whose start was reported
    std::unique_lock<std::mutex> lock(mutex_);
    for (std::size_t next = 0; next < slots_.size();) {
      BookSlot& slot = slots_[next];
      const BookSlot::State state = slot.state;
      if (state == BookSlot::State::Waiting && workers_left_ == 0) {
        // The run stopped before any worker took it up.
        summary.stopped = true;
        ++summary.not_started;
        ++next;
        continue;
      }
      lock.unlock();
      if (state != BookSlot::State::Waiting) {
        if (shown != next) {
          // The book's start, as one job reports it.
          shown = next;
          progress.book_index = next;
          progress.book_name = slot.entry->name;
          progress.chapter_index = 0;
          progress.chapter_count = 0;
          observer_.Progress(progress);
        }
        const std::size_t count = slot.chapter_count.load(std::memory_order_relaxed);
        const std::size_t index = slot.chapter_index.load(std::memory_order_relaxed);
        if (index != progress.chapter_index || count != progress.chapter_count) {
          progress.chapter_index = index;
          progress.chapter_count = count;
          observer_.Progress(progress);
        }
      }
      if (state == BookSlot::State::Done) {
        if (slot.unexpected) std::rethrow_exception(slot.unexpected);
        for (const std::u16string& line : slot.lines) observer_.LogLine(line);
        CountBook(summary, slot.end, slot.result);
        ++next;
      }
      observer_.ProcessPendingEvents();
      lock.lock();
      if (state != BookSlot::State::Done) {
        book_done_.wait_for(lock, std::chrono::milliseconds(50));
      }
    }
  }

  const ImportSettings& settings_;
  SourceLibrary& library_;
  ImportObserver& observer_;
  std::vector<BookSlot> slots_;
  std::vector<std::thread> workers_;

  std::mutex mutex_;                    // guards the slots' states and everything below
  std::condition_variable work_ready_;  // a book ended: another may be free
  std::condition_variable book_done_;   // a book or a worker ended
  std::size_t first_waiting_ = 0;
  unsigned workers_left_ = 0;
  bool abandoned_ = false;
  bool no_space_ = false;
};

}  // namespace

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

BookEntry BookEntryFromItemText(const std::u16string& item_text) {
  extract::TArrStr pieces = extract::SplitText(item_text, extract::kSeparator);
  BookEntry entry;
  entry.name = pieces.empty() ? std::u16string() : pieces[0];
  entry.id = pieces.size() > 1 ? pieces[1] : std::u16string();
  return entry;
}

std::u16string ItemText(const BookEntry& entry) {
  return entry.name + extract::kSeparator + entry.id;
}

bool CheckBeforeImport(ImportSettings& settings, ImportObserver& observer) {
  if (settings.source_dir.empty()) {
    observer.ShowMessage(u"请选择v3版本目录");
    std::u16string folder = settings.source_dir;
    if (observer.AskFolder(FolderKind::Source, folder)) settings.source_dir = folder;
    return false;
  }
  if (settings.books.empty()) {
    observer.ShowMessage(kNoBooksMessage);
    return false;
  }
  if (settings.target_dir.empty()) {
    observer.ShowMessage(u"请选择正确的v5版本目录");
    std::u16string folder;
    // A cancelled picker starts nothing: the import writes only where the
    // user chose.
    if (!observer.AskFolder(FolderKind::Target, folder) || folder.empty()) return false;
    settings.target_dir = folder;
  }
  return true;
}

ImportSummary RunImport(const ImportSettings& settings, ImportObserver& observer) {
  ImportSummary summary;
  // Held until the run returns: no other import writes this library meanwhile.
  TargetLibrary target;
  summary.error = target.Open(settings.target_dir);
  if (!summary.error.empty()) return summary;
  SourceLibrary library;
  try {
    std::filesystem::path database =
        FindIgnoringCase(PathFromText(settings.source_dir), u"pim.mdb");
    library.OpenConnection(TextFromPath(database));
  } catch (const std::exception& e) {
    summary.error = FromUtf8(e.what());
    return summary;
  }
  summary.started = true;

  observer.ClearLog();
  const std::size_t book_count =
      static_cast<std::size_t>(std::count_if(settings.books.begin(), settings.books.end(),
                                             [](const BookEntry& entry) { return entry.checked; }));
  const unsigned jobs = settings.jobs == 0 ? DefaultJobs() : settings.jobs;
  bool done = false;
  if (jobs > 1 && book_count > 1) {
    ParallelRun run(settings, library, observer);
    done = run.Run(jobs, summary);
  }
  if (!done) ConvertInTurn(settings, library, observer, book_count, summary);
  if (summary.no_space != 0 && summary.not_started > 0) {
    observer.LogLine(kNoSpaceLine + FromUtf8(std::strerror(summary.no_space)));
  }
  observer.LogLine(summary.stopped ? kStoppedLine : kFinalLine);
  library.CloseConnection();
  return summary;
}

}  // namespace orvell::app
