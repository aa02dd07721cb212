// One checked entry of the import run, as both ways of running take it: one
// book after the other on the calling thread (RunImport) and several books
// at once on worker threads (ParallelRun, parallel_run.h).
#pragma once

#include <cstddef>
#include <string>

#include "import/convert_book.h"
#include "import/import_observer.h"
#include "import/import_run.h"

namespace orvell::app {

// The end of the log line of a book a stop ended part-way, after
// "转换中止：" + name + "，已转换 " + k + "/" + n.
inline constexpr char16_t kStoppedNotKeptText[] = u" 章，未保留，下次导入会重新转换";

// How one book ended; its counts are in the context's BookResult.
enum class BookEnd { Converted, NotFound, Failed, Stopped };

// Converts one entry with ConvertBook and logs its result line on the
// context's observer: "转换成功：", "转换失败：" with the id or the error's
// message, or "转换中止：" with the chapters done and kStoppedNotKeptText for
// a book the stop request ended part-way (rolled back: nothing of it kept). A full target is noted
// in context.book.no_space.
BookEnd ConvertEntry(ConvertContext& context, const BookEntry& entry);

// Adds one ended book, the checked entry `entry` at `index` among the
// checked ones, to the run's summary (its counts and summary.books) and
// returns its report for the observer.
const BookReport& CountBook(ImportSummary& summary, std::size_t index, const BookEntry& entry,
                            BookEnd end, const BookResult& book);
// Adds a checked entry the run never took up (a stop, a full target).
const BookReport& CountNotStarted(ImportSummary& summary, std::size_t index,
                                  const BookEntry& entry);

// True once the front end has asked the run to stop (ImportSettings::stop).
bool StopRequested(const ImportSettings& settings);

// The progress at the start of the book at `index` among the checked
// entries: its name, and no chapter read yet.
void StartBookProgress(ImportProgress& progress, std::size_t index, const std::u16string& name);

}  // namespace orvell::app
