#include "app/import_run.h"

#include <exception>

#include "app/convert_book.h"
#include "app/source_library.h"
#include "app/source_paths.h"
#include "base/unicode.h"
#include "extract/file_helpers.h"
#include "extract/pattern.h"

namespace orvell::app {

namespace {
constexpr char16_t kFinalLine[] = u"转换完毕，请打开Dravikv5或者刷新离线作品";
constexpr char16_t kStoppedLine[] = u"导入已中止";

std::u16string Decimal(std::size_t n) { return FromUtf8(std::to_string(n)); }

bool StopRequested(const ImportSettings& settings) {
  return settings.stop != nullptr && settings.stop->load();
}
}  // namespace

BookEntry BookEntryFromItemText(const std::u16string& item_text) {
  extract::TArrStr pieces = extract::SplitText(item_text, u"||");
  BookEntry entry;
  entry.name = pieces.empty() ? std::u16string() : pieces[0];
  entry.id = pieces.size() > 1 ? pieces[1] : std::u16string();
  return entry;
}

std::u16string ItemText(const BookEntry& entry) { return entry.name + u"||" + entry.id; }

bool CheckBeforeImport(ImportSettings& settings, ImportObserver& observer) {
  if (settings.source_dir.empty()) {
    observer.ShowMessage(u"请选择v3版本目录");
    std::u16string folder = settings.source_dir;
    if (observer.AskFolder(FolderKind::Source, folder)) settings.source_dir = folder;
    return false;
  }
  if (settings.books.empty()) {
    observer.ShowMessage(u"请选择正确的小说阅读器目录");
    return false;
  }
  if (settings.target_dir.empty()) {
    observer.ShowMessage(u"请选择正确的v5版本目录");
    std::u16string folder;
    settings.target_dir =
        observer.AskFolder(FolderKind::Target, folder) ? folder : std::u16string();
  }
  return true;
}

ImportSummary RunImport(const ImportSettings& settings, ImportObserver& observer) {
  ImportSummary summary;
  SourceLibrary library;
  try {
    extract::ForceDir(settings.target_dir + u"book/", false);
    std::filesystem::path database =
        FindIgnoringCase(PathFromText(settings.source_dir), u"pim.mdb");
    library.OpenConnection(TextFromPath(database));
  } catch (const std::exception& e) {
    summary.error = FromUtf8(e.what());
    return summary;
  }
  summary.started = true;

  ConvertContext context(library, settings.source_dir, settings.target_dir, observer);
  context.stop = settings.stop;
  observer.ClearLog();
  for (const BookEntry& entry : settings.books) {
    if (entry.checked) ++context.progress.book_count;
  }
  for (const BookEntry& entry : settings.books) {
    if (!entry.checked) continue;
    if (summary.stopped || StopRequested(settings)) {
      summary.stopped = true;
      ++summary.not_started;
      continue;
    }
    context.progress.book_name = entry.name;
    context.progress.chapter_index = 0;
    context.progress.chapter_count = 0;
    observer.Progress(context.progress);
    try {
      const bool found = ConvertBook(context, entry.id);
      if (context.book.stopped) {
        observer.LogLine(u"转换中止：" + entry.name + u"，已转换 " +
                         Decimal(context.book.chapters) + u"/" +
                         Decimal(context.progress.chapter_count) + u" 章");
        summary.stopped = true;
        summary.stopped_book = true;
      } else if (found) {
        observer.LogLine(u"转换成功：" + entry.name);
        ++summary.converted;
      } else {
        observer.LogLine(u"转换失败：" + entry.name + u", " + entry.id);
        ++summary.not_found;
      }
    } catch (const std::exception& e) {
      observer.LogLine(u"转换失败：" + entry.name + FromUtf8(e.what()));
      ++summary.failed;
    }
    // A failed book counts the chapters it wrote before the error.
    summary.chapters += context.book.chapters;
    summary.texts_written += context.book.texts_written;
    summary.pages_missing += context.book.pages_missing;
    ++context.progress.book_index;
  }
  observer.LogLine(summary.stopped ? kStoppedLine : kFinalLine);
  library.CloseConnection();
  return summary;
}

}  // namespace orvell::app
