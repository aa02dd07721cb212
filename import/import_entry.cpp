/*
 * Turns the outcome of converting one book into log lines, an end value and the run's totals, for
 * the one-thread and worker-thread runs alike. In the one-thread run, StartBookProgress comes
 * first, then ConvertEntry, which leaves its details in the context's BookResult, and then
 * CountBook, which reads that result together with the returned BookEnd. An entry that is not
 * taken up goes to CountNotStarted instead. Both counting functions append one report to the
 * summary.
 */
#include "import/import_entry.h"

#include <exception>

#include "base/unicode.h"
#include "platform/file_io.h"

namespace orvell::app {

BookEnd ConvertEntry(ConvertContext& context, const BookEntry& entry) {
  ImportObserver& log = context.observer;
  try {
    const bool found = ConvertBook(context, entry.id);
    // Tested before found, so a stopped book ends as Stopped whatever ConvertBook returned.
    if (context.book.stopped) {
      // Nothing of it was kept (ConvertBook): the next run converts it whole.
      log.LogLine(u"转换中止：" + entry.name + u"，已转换 " +
                  Decimal(context.progress.chapter_index) + u"/" +
                  Decimal(context.progress.chapter_count) + kStoppedNotKeptText);
      return BookEnd::Stopped;
    }
    if (found) {
      log.LogLine(u"转换成功：" + entry.name);
      return BookEnd::Converted;
    }
    log.LogLine(u"转换失败：" + entry.name + u", " + entry.id);
    return BookEnd::NotFound;
  } catch (const FileError& e) {
    // FileError has its own handler because the error number is needed below, and std::exception
    // offers only a message.
    context.book.failure = FromUtf8(e.what());
    log.LogLine(u"转换失败：" + entry.name + context.book.failure);
    // Keeps the system's number, not a flag: CountBook copies it to the summary, where a nonzero
    // value makes ConvertInTurn take up no further book and RunImport words it with strerror.
    if (IsNoSpaceError(e.error())) context.book.no_space = e.error();
    return BookEnd::Failed;
  } catch (const std::exception& e) {
    context.book.failure = FromUtf8(e.what());
    log.LogLine(u"转换失败：" + entry.name + context.book.failure);
    return BookEnd::Failed;
  }
}

const char* BookStateName(BookState state) {
  // Without a default case, a compiler that checks enum switches can point out an unhandled new
  // state. NotStarted and values outside the enum reach the last return.
  switch (state) {
    case BookState::Complete:
      return "complete";
    case BookState::Incomplete:
      return "incomplete";
    case BookState::Failed:
      return "failed";
    case BookState::NotFound:
      return "not found";
    case BookState::Stopped:
      return "stopped";
    case BookState::NotStarted:
      break;
  }
  return "not started";
}

namespace {

BookReport& NewReport(ImportSummary& summary, std::size_t index, const BookEntry& entry) {
  BookReport& report = summary.books.emplace_back();
  report.index = index;
  report.novel_id = entry.id;
  report.name = entry.name;
  return report;
}

// What an incomplete book lacks, in a few words.
std::u16string IncompleteReason(const BookResult& book) {
  // With 3 pages missing and a further reason R this gives "缺少网页 3 页；R"; the separator appears
  // only when both parts exist.
  std::u16string reason;
  if (book.pages_missing > 0) reason = u"缺少网页 " + Decimal(book.pages_missing) + u" 页";
  if (!book.incomplete_reason.empty()) {
    if (!reason.empty()) reason += u"；";
    reason += book.incomplete_reason;
  }
  return reason;
}

}  // namespace

const BookReport& CountNotStarted(ImportSummary& summary, std::size_t index,
                                  const BookEntry& entry) {
  // Set for a full target too, so RunImport then closes the log with kStoppedLine instead of
  // kFinalLine.
  summary.stopped = true;
  ++summary.not_started;
  return NewReport(summary, index, entry);
}

const BookReport& CountBook(ImportSummary& summary, std::size_t index, const BookEntry& entry,
                            BookEnd end, const BookResult& book) {
  BookReport& report = NewReport(summary, index, entry);
  report.folder_id = book.folder_id;
  report.folder_existed = book.folder_existed;
  report.chapters = book.chapters;
  report.chapter_rows = book.chapter_rows;
  report.texts_written = book.texts_written;
  report.files_unchanged = book.files_unchanged;
  report.pages_missing = book.pages_missing;
  report.missing_titles = book.missing_titles;
  report.code_page = book.code_page;
  report.code_page_reason = book.code_page_reason;
  switch (end) {
    case BookEnd::Converted:
      if (book.complete()) {
        ++summary.complete;
        report.state = BookState::Complete;
      } else {
        ++summary.incomplete;
        report.state = BookState::Incomplete;
        report.reason = IncompleteReason(book);
      }
      break;
    case BookEnd::NotFound:
      ++summary.not_found;
      report.state = BookState::NotFound;
      break;
    case BookEnd::Failed:
      ++summary.failed;
      report.state = BookState::Failed;
      report.reason = book.failure;
      break;
    case BookEnd::Stopped:
      summary.stopped = true;
      ++summary.stopped_books;
      report.state = BookState::Stopped;
      break;
  }
  // Copied only when nonzero, so a later book without the error can't clear it.
  if (book.no_space != 0) summary.no_space = book.no_space;
  // A failed book counts the texts it left (ConvertBook: none in a folder
  // it made, and no chapter, since it commits no catalog).
  summary.chapters += book.chapters;
  summary.texts_written += book.texts_written;
  summary.pages_missing += book.pages_missing;
  return report;
}

bool StopRequested(const ImportSettings& settings) {
  // A null stop pointer means the run can't be stopped; it is checked before the load.
  return settings.stop != nullptr && settings.stop->load();
}

void StartBookProgress(ImportProgress& progress, std::size_t index, const std::u16string& name) {
  progress.book_index = index;
  progress.book_name = name;
  // Left at an earlier book's 6 of 6, these would make ProgressFraction show 0.75 instead of 0.5
  // for index 2 of 4.
  progress.chapter_index = 0;
  progress.chapter_count = 0;
}

}  // namespace orvell::app
