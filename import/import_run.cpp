#include "import/import_run.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <thread>

#include "base/unicode.h"
#include "extract/file_helpers.h"
#include "extract/pattern.h"
#include "import/convert_book.h"
#include "import/import_entry.h"
#include "import/parallel_run.h"
#include "import/target_library.h"
#include "source/source_library.h"
#include "source/source_paths.h"

namespace orvell::app {

namespace {
constexpr char16_t kFinalLine[] = u"转换完毕，请打开Dravikv5或者刷新离线作品";
constexpr char16_t kStoppedLine[] = u"导入已中止";
// Before kStoppedLine when a full target ended the run early; the system's
// reason follows.
constexpr char16_t kNoSpaceLine[] = u"目标文件夹没有空间了，其余的书没有开始转换：";

// The checked books one after the other on this thread.
void ConvertInTurn(const ImportSettings& settings, SourceLibrary& library, ImportObserver& observer,
                   std::size_t book_count, ImportSummary& summary) {
  ConvertContext context(library, settings.source_dir, settings.target_dir, observer);
  context.stop = settings.stop;
  context.dry_run = settings.dry_run;
  context.progress.book_count = book_count;
  std::size_t index = 0;  // among the checked entries
  for (const BookEntry& entry : settings.books) {
    if (!entry.checked) continue;
    if (summary.stopped || summary.no_space != 0 || StopRequested(settings)) {
      observer.BookEnded(CountNotStarted(summary, index++, entry));
      continue;
    }
    StartBookProgress(context.progress, index, entry.name);
    observer.Progress(context.progress);
    const BookEnd end = ConvertEntry(context, entry);
    observer.BookEnded(CountBook(summary, index, entry, end, context.book));
    ++index;
  }
}

}  // namespace

unsigned DefaultJobs() { return std::max(1u, std::thread::hardware_concurrency()); }

BookEntry BookEntryFromItemText(const std::u16string& item_text) {
  extract::Texts pieces = extract::SplitText(item_text, extract::kSeparator);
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
  // A folder chosen for the wrong side is refused before anything is written.
  const FolderCheck wrong = CheckTargetFolder(settings.source_dir, settings.target_dir);
  if (wrong.mistake != FolderMistake::None) {
    summary.error = FolderMistakeText(wrong, settings.target_dir);
    return summary;
  }
  TargetLibrary target;
  if (!settings.dry_run) summary.error = target.Open(settings.target_dir);
  if (!summary.error.empty()) {
    summary.target_busy = summary.error.starts_with(kTargetBusyMessage);
    return summary;
  }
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
  if (jobs > 1 && book_count > 1 && !settings.dry_run) {
    ParallelRun run(settings, book_count, library, observer);
    done = run.Run(jobs, summary);
  }
  if (!done) ConvertInTurn(settings, library, observer, book_count, summary);
  // Chapter rows of no book are a sign of a damaged database: said once.
  try {
    const std::u16string orphans = OrphanChaptersLine(library.connection().FindOrphanChapters());
    if (!orphans.empty()) observer.LogLine(orphans);
  } catch (const std::exception&) {
    // A damaged table: every book that read it has said so already.
  }
  if (summary.no_space != 0 && summary.not_started > 0) {
    observer.LogLine(kNoSpaceLine + FromUtf8(std::strerror(summary.no_space)));
  }
  observer.LogLine(summary.stopped ? kStoppedLine : kFinalLine);
  library.CloseConnection();
  return summary;
}

}  // namespace orvell::app
