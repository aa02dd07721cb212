/*
 * Turns the outcome of one book into a log line, a BookEnd value and counts in the run's summary.
 * ConvertEntry leaves its details in context.book, and CountBook then adds that result to the
 * summary, so the two are called in this order for a book. StartBookProgress belongs before the
 * conversion, since it resets the chapter counters.
 */
#include "app/import_entry.h"

#include <exception>

#include "base/file_io.h"
#include "base/unicode.h"

namespace orvell::app {

BookEnd ConvertEntry(ConvertContext& context, const BookEntry& entry) {
  ImportObserver& log = context.observer;
  try {
    const bool found = ConvertBook(context, entry.id);
    // Tested before `found`, so a stopped book is logged with its chapters done, such as 3/10, and
    // not as converted or missing.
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
    // The error number is kept only for a full disk; CountBook carries it on to the summary.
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
  // Copied only when set, so a later book without this error cannot erase it.
  if (book.no_space != 0) summary.no_space = book.no_space;
  // A failed book counts the texts it left (ConvertBook: none in a folder
  // it made, and no chapter, since it commits no catalog).
  summary.chapters += book.chapters;
  summary.texts_written += book.texts_written;
  summary.pages_missing += book.pages_missing;
}

// A null stop flag means the run cannot be stopped.
bool StopRequested(const ImportSettings& settings) {
  return settings.stop != nullptr && settings.stop->load();
}

void StartBookProgress(ImportProgress& progress, std::size_t index, const std::u16string& name) {
  progress.book_index = index;
  progress.book_name = name;
  // With a zero chapter count ProgressFraction adds no share for this book: index 2 of 4 books
  // gives 0.5.
  progress.chapter_index = 0;
  progress.chapter_count = 0;
}

}  // namespace orvell::app
