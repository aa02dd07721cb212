#include "import/parallel_run.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <unordered_map>

#include "base/ascii.h"

namespace orvell::app {

namespace {

// While a book runs, the reporting thread samples its chapter progress and
// lets pending events through this often: workers do not wake it for each
// chapter, only when a book or a worker ends.
constexpr std::chrono::milliseconds kProgressTick{50};

}  // namespace

// A worker's observer: it keeps the book's lines and chapter progress in the
// book's slot. ProcessPendingEvents stays with the reporting thread.
class ParallelRun::SlotObserver : public ImportObserver {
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

ParallelRun::ParallelRun(const ImportSettings& settings, std::size_t book_count,
                         SourceLibrary& library, ImportObserver& observer)
    : settings_(settings),
      library_(library),
      observer_(observer),
      slots_(book_count),
      states_(book_count, SlotState::Waiting) {
  std::size_t index = 0;
  for (const BookEntry& entry : settings.books) {
    if (!entry.checked) continue;
    slots_[index].entry = &entry;
    slots_[index].index = index;
    ++index;
  }
  OrderSameFolders();
}

ParallelRun::~ParallelRun() {
  {
    MutexLock lock(&mutex_);
    abandoned_ = true;
  }
  work_ready_.SignalAll();
  for (std::thread& worker : workers_) worker.join();
}

bool ParallelRun::Run(unsigned jobs, ImportSummary& summary) {
  jobs = static_cast<unsigned>(std::min<std::size_t>(jobs, slots_.size()));
  workers_.reserve(jobs);
  for (unsigned i = 0; i < jobs; ++i) {
    try {
      // Counted before the worker can end and count itself out.
      MutexLock lock(&mutex_);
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

void ParallelRun::OrderSameFolders() {
  std::unordered_map<std::u16string, std::size_t> last;
  for (BookSlot& slot : slots_) {
    std::vector<std::u16string> keys = {u"id:" + AsciiLowerCopy(slot.entry->id)};
    try {
      Recordset row = library_.connection().OpenBook(slot.entry->id);
      if (!row.AtEnd()) keys.push_back(u"book:" + BookFolderId(row.FieldText(u"ListUrl")));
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

void ParallelRun::Work(SourceLibrary library) {
  SlotObserver log;
  ConvertContext context(library, settings_.source_dir, settings_.target_dir, log);
  context.stop = settings_.stop;
  context.progress.book_count = slots_.size();
  while (BookSlot* slot = Take()) {
    log.Use(*slot);
    StartBookProgress(context.progress, slot->index, slot->entry->name);
    try {
      slot->end = ConvertEntry(context, *slot->entry);
    } catch (...) {
      slot->unexpected = std::current_exception();
    }
    slot->result = context.book;
    Finish(*slot, context.book.no_space != 0);
  }
  library.CloseConnection();
  WorkerEnded();
}

ParallelRun::BookSlot* ParallelRun::Take() {
  MutexLock lock(&mutex_);
  for (;;) {
    if (abandoned_ || no_space_ || StopRequested(settings_)) return nullptr;
    bool left = false;
    for (std::size_t i = first_waiting_; i < slots_.size(); ++i) {
      if (states_[i] != SlotState::Waiting) continue;
      left = true;
      if (!Free(slots_[i])) continue;
      states_[i] = SlotState::Running;
      while (first_waiting_ < slots_.size() && states_[first_waiting_] != SlotState::Waiting) {
        ++first_waiting_;
      }
      return &slots_[i];
    }
    if (!left) return nullptr;
    // Each book left waits for an earlier entry of its folder, and the first
    // of those chains is running: its end wakes this wait. No timer is needed
    // for the stop flag either: until that book ends, after its current
    // chapter once the flag is set, there is nothing this worker could start.
    work_ready_.Wait(mutex_);
  }
}

bool ParallelRun::Free(const BookSlot& slot) const {
  for (std::size_t earlier : slot.after) {
    if (states_[earlier] != SlotState::Done) return false;
  }
  return true;
}

void ParallelRun::Finish(const BookSlot& slot, bool no_space) {
  {
    MutexLock lock(&mutex_);
    states_[slot.index] = SlotState::Done;
    // A full target fails every book after it: none is taken up.
    if (no_space) no_space_ = true;
  }
  work_ready_.SignalAll();
  book_done_.SignalAll();
}

void ParallelRun::WorkerEnded() {
  {
    MutexLock lock(&mutex_);
    --workers_left_;
  }
  book_done_.SignalAll();
}

void ParallelRun::Report(ImportSummary& summary) {
  ImportProgress progress;
  progress.book_count = slots_.size();
  bool start_shown = false;  // the start of slots_[next] has been reported
  for (std::size_t next = 0; next < slots_.size();) {
    const BookSlot& slot = slots_[next];
    const Seen seen = Look(next);
    if (seen == Seen::NeverStarted) {
      observer_.BookEnded(CountNotStarted(summary, slot.index, *slot.entry));
      ++next;
      continue;
    }
    if (seen != Seen::Waiting) ShowProgress(slot, progress, start_shown);
    if (seen == Seen::Done) {
      if (slot.unexpected) std::rethrow_exception(slot.unexpected);
      for (const std::u16string& line : slot.lines) observer_.LogLine(line);
      observer_.BookEnded(CountBook(summary, slot.index, *slot.entry, slot.end, slot.result));
      ++next;
      start_shown = false;
    }
    observer_.ProcessPendingEvents();
    if (seen != Seen::Done) AwaitNews(next);
  }
}

ParallelRun::Seen ParallelRun::Look(std::size_t index) {
  MutexLock lock(&mutex_);
  switch (states_[index]) {
    case SlotState::Running:
      return Seen::Running;
    case SlotState::Done:
      return Seen::Done;
    case SlotState::Waiting:
      break;
  }
  // With no worker left, the run stopped before any took it up.
  return workers_left_ == 0 ? Seen::NeverStarted : Seen::Waiting;
}

void ParallelRun::AwaitNews(std::size_t index) {
  MutexLock lock(&mutex_);
  if (states_[index] == SlotState::Done || workers_left_ == 0) return;
  book_done_.WaitFor(mutex_, kProgressTick);
}

void ParallelRun::ShowProgress(const BookSlot& slot, ImportProgress& progress, bool& start_shown) {
  if (!start_shown) {
    // The book's start, as one job reports it.
    start_shown = true;
    StartBookProgress(progress, slot.index, slot.entry->name);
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

}  // namespace orvell::app
