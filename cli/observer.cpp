/*
 * Turns the import's events into log lines and a progress bar that can share one terminal.
 * ChapterTotals counts the chapters beforehand, and the constructor makes running sums of them,
 * from which Progress works out how far the whole run has come. The text functions only build
 * strings from their arguments and the current language, while the observer decides what is
 * printed and when. Every line printed goes through the same steps: clear the bar, write, draw the
 * bar again from the state kept in bar_.
 */
#include "cli/observer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/unicode.h"
#include "cli/columns.h"
#include "cli/i18n.h"
#include "platform/console.h"
#include "source/source_library.h"
#include "source/stderr_capture.h"

namespace orvell::app {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr std::size_t kBarWidth = 20;

// The terminal's width on standard error; 80 when it cannot be told.
std::size_t TerminalColumns() {
  const std::size_t columns = StandardErrorColumns();
  return columns > 0 ? columns : 80;
}

}  // namespace

std::vector<std::size_t> ChapterTotals(const std::u16string& database,
                                       const std::vector<BookEntry>& books) {
  std::vector<std::size_t> totals;
  SourceLibrary library;
  // An empty result means the totals are unknown, which makes the bar count books instead of
  // chapters.
  try {
    library.OpenConnection(database);
  } catch (const std::exception&) {
    return totals;  // the run says why
  }
  for (const BookEntry& book : books) {
    if (!book.checked) continue;
    std::size_t count = 0;
    try {
      count = library.connection().OpenChapters(book.id).RecordCount();
    } catch (const std::exception&) {
      // That book's conversion reports it.
    }
    // A book that could not be read still gets its 0; skipping it would shift the later entries
    // away from the book_index that Progress looks them up by.
    totals.push_back(count);
  }
  library.CloseConnection();
  return totals;
}

std::string ClockText(double seconds) {
  // Rounding comes before the split into minutes and seconds, so 59.6 becomes 60 and prints as
  // "1:00", never "0:60". A negative time counts as 0.
  const long total = std::lround(std::max(0.0, seconds));
  char text[32];
  if (total >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  }
  return text;
}

std::string ProgressBarLine(const BarState& state, std::size_t columns) {
  const bool by_chapter = state.chapters_total > 0;
  // The subtraction `kBarWidth - filled` below is unsigned, so `done` must not pass `total`. The
  // chapter count is clamped for that; a book index has to lie within the book count.
  const std::size_t done =
      by_chapter ? std::min(state.chapters_done, state.chapters_total) : state.book_index;
  const std::size_t total = by_chapter ? state.chapters_total : state.book_count;
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  // The fraction is cut, not rounded: 4 of 7 chapters gives 11.4, so 11 marks.
  const auto filled = static_cast<std::size_t>(fraction * kBarWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  line += Fill(by_chapter ? Tr("{0}/{1} chapters") : Tr("book {0}/{1}"),
               {std::to_string(by_chapter ? done : state.book_index + 1), std::to_string(total)});

  std::string times = "  " + ClockText(state.elapsed_seconds);
  // Without anything done there is no rate to divide by, and in the first second the rate would
  // say little.
  if (done > 0 && done < total && state.elapsed_seconds >= 1.0) {
    // Assumes the rest goes at the average pace so far: 2 of 5 books in 12 seconds leaves 12 * 3 /
    // 2 = 18 seconds.
    const double left =
        state.elapsed_seconds * static_cast<double>(total - done) / static_cast<double>(done);
    times += Fill(Tr(", about {0} left"), {ClockText(left)});
  }
  // The title takes what is left of the line, at least a few columns.
  const std::u16string head = FromUtf8(line);
  const std::u16string tail = FromUtf8(times);
  // Widths are measured in terminal columns, not characters. For a head of 39 columns and a tail
  // of 23, `fixed` is 39 + 2 + 23 = 64, so a line of 69 leaves the title 5.
  const std::size_t fixed = Columns(head) + 2 + Columns(tail);
  const std::size_t room = columns > fixed + 4 ? columns - fixed : 4;
  std::u16string whole = head + u"  " + CutTo(state.title, room) + tail;
  // The title keeps 4 columns even when there is no room for them, so the whole line is cut once
  // more to hold the limit.
  return ToUtf8(CutTo(whole, columns));
}

// Works by exclusion: a line with an unfamiliar beginning counts as a problem and still appears
// under --quiet. The prefixes are compared literally and must match the log's wording.
bool IsProblemLine(const std::u16string& line) {
  return !line.starts_with(u"转换成功：") && !line.starts_with(u"转换完毕，");
}

bool IsResultLine(const std::u16string& line) {
  return line.starts_with(u"转换成功：") || line.starts_with(u"转换失败：") ||
         line.starts_with(u"转换中止：") || line.starts_with(u"转换完毕，");
}

// A book's code_page of 0 means it has none of its own and the run's applies. With a run at 936, a
// book at 950 shows 950 and its reason, while a book with 0 and no reason shows 936 and the run's
// rule.
std::string CodePageText(const BookReport& report, int run_code_page, CodePageRule rule) {
  if (!report.code_page_reason.empty() ||
      (report.code_page != 0 && report.code_page != run_code_page)) {
    const int code_page = report.code_page != 0 ? report.code_page : run_code_page;
    // TRANSLATORS: a code page and why the book's pages are read in it.
    return Fill(Tr("{0} ({1})"), {std::to_string(code_page), ToUtf8(report.code_page_reason)});
  }
  return Fill(rule == CodePageRule::Option ? Tr("{0} (--codepage)") : Tr("{0} (the locale's)"),
              {std::to_string(run_code_page)});
}

namespace {

std::string FolderText(const BookReport& report) {
  return report.folder_id.empty() ? std::string("?") : ToUtf8(report.folder_id);
}

// The word for a book that did not convert, in the user's language.
const char* StateWord(BookState state) {
  switch (state) {
    case BookState::NotFound:
      return Tr("not found");
    case BookState::Stopped:
      return Tr("stopped");
    case BookState::NotStarted:
      return Tr("not started");
    default:
      return BookStateName(state);
  }
}

const char* NewOrUpdate(const BookReport& report) {
  return report.folder_existed ? Tr("update") : Tr("new");
}

}  // namespace

std::string VerboseLine(const BookReport& report, int run_code_page, CodePageRule rule) {
  if (report.state == BookState::NotFound || report.state == BookState::NotStarted) {
    return Fill(Tr("  {0} {1}: {2}"),
                {ToUtf8(report.novel_id), ToUtf8(report.name), StateWord(report.state)});
  }
  return Fill(Tr("  {0} {1}: book/{2}/ ({3}), code page {4}"),
              {ToUtf8(report.novel_id), ToUtf8(report.name), FolderText(report),
               NewOrUpdate(report), CodePageText(report, run_code_page, rule)});
}

std::string PlanLine(const BookReport& report, int run_code_page, CodePageRule rule) {
  const std::string id = ToUtf8(report.novel_id), name = ToUtf8(report.name);
  const std::string reason = ToUtf8(report.reason);
  // Every case but NotFound only sets the outcome, which ends the common line built below; a book
  // that was not found returns early with a sentence of its own.
  std::string outcome;
  switch (report.state) {
    case BookState::NotFound:
      return Fill(Tr("{0} {1}: no book of the database has this NovelID"), {id, name});
    case BookState::Complete:
      outcome = Tr("would convert");
      break;
    case BookState::Incomplete:
      outcome = Fill(Tr("would convert incomplete ({0})"), {reason});
      break;
    case BookState::Failed:
      outcome = Fill(Tr("would fail: {0}"), {reason});
      break;
    case BookState::Stopped:
    case BookState::NotStarted:
      outcome = StateWord(report.state);
      break;
  }
  return Fill(
      Tr("{0} {1}: book/{2}/ ({3}), {4} chapters, missing pages: {5}, code page {6}: {7}"),
      {id, name, FolderText(report), NewOrUpdate(report),
       std::to_string(std::max(report.chapter_rows, report.chapters)),
       std::to_string(report.pages_missing), CodePageText(report, run_code_page, rule), outcome});
}

// log_ is chosen from options_, not from the parameter, which has been moved from by then. This
// relies on options_ being declared before log_ in the class.
CliObserver::CliObserver(CliStreams& io, std::vector<std::size_t> totals,
                         CliObserverOptions options)
    : io_(io),
      options_(std::move(options)),
      log_(options_.log_on_err ? io.err : io.out),
      start_(std::chrono::steady_clock::now()) {
  // Totals of 3 and 4 give chapters_before_ {0, 3} and chapters_total_ 7.
  for (std::size_t count : totals) {
    chapters_before_.push_back(chapters_total_);
    chapters_total_ += count;
  }
}

CliObserver::~CliObserver() { ClearBar(); }

// The bar goes first, or the text would be written over it. The hold on standard error ends with
// the inner block, before DrawBar takes one itself.
void CliObserver::Print(const std::string& text) {
  ClearBar();
  {
    const auto hold = HoldStandardError();
    log_ << text << '\n';
    log_.flush();
  }
  // A failed stream stays failed, so without the flag every later line would call on_write_error
  // again.
  if (!log_ && !write_failed_) {
    write_failed_ = true;
    if (options_.on_write_error) options_.on_write_error();
  }
  DrawBar();
}

void CliObserver::LogLine(const std::u16string& line) {
  // A dry run converts nothing: the plan lines say what would become of
  // each book.
  if (options_.plan && IsResultLine(line)) return;
  if (options_.verbosity == Verbosity::Quiet && !IsProblemLine(line)) return;
  Print(ToUtf8(line));
}

void CliObserver::BookEnded(const BookReport& report) {
  if (options_.plan) {
    // A quiet dry run keeps silent about books that would convert fully and still prints a plan
    // line for the others.
    if (options_.verbosity == Verbosity::Quiet && report.state == BookState::Complete) return;
    Print(PlanLine(report, options_.run_code_page, options_.code_page_rule));
  } else if (options_.verbosity == Verbosity::Verbose) {
    Print(VerboseLine(report, options_.run_code_page, options_.code_page_rule));
  }
}

// Messages go to standard error whatever the log stream is, and --quiet does not hold them back.
void CliObserver::ShowMessage(const std::u16string& text) {
  ClearBar();
  {
    const auto hold = HoldStandardError();
    io_.err << ToUtf8(text) << '\n';
  }
  DrawBar();
}

void CliObserver::Progress(const ImportProgress& p) {
  if (!io_.progress_bar) return;
  const auto now = std::chrono::steady_clock::now();
  // An update that comes too early is dropped, not stored, so a redraw after a log line shows the
  // last accepted state. The flag lets the first update through, since last_draw_ holds no real
  // time yet.
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  drawn_once_ = true;
  last_draw_ = now;
  // With totals of 3 and 4, chapter 1 of book index 1 gives 3 + 1 = 4 of 7. With no totals the
  // chapter fields stay 0 and the bar counts books.
  if (p.book_index < chapters_before_.size()) {
    bar_.chapters_total = chapters_total_;
    bar_.chapters_done = chapters_before_[p.book_index] + p.chapter_index;
  }
  bar_.book_index = p.book_index;
  bar_.book_count = p.book_count;
  bar_.title = p.book_name;
  have_bar_ = true;
  DrawBar();
}

void CliObserver::DrawBar() {
  if (!io_.progress_bar || !have_bar_) return;
  // The time is taken at each draw, so the clock moves on even when a log line causes the redraw
  // and the counts are unchanged.
  bar_.elapsed_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // One column stays free so that the line does not wrap; after a wrap, "\r" would return to the
  // wrong row and leave remains behind.
  const std::string line = ProgressBarLine(bar_, TerminalColumns() - 1);
  // Workers may be reading the database with standard error captured.
  const auto hold = HoldStandardError();
  // The erase sequence after the text removes what is left of a longer line drawn before.
  io_.err << '\r' << line << "\x1b[K";
  io_.err.flush();
  bar_shown_ = true;
}

void CliObserver::ClearBar() {
  // Makes repeated calls harmless: nothing is written unless a bar is on screen, so output without
  // a terminal gets no escape sequences.
  if (!bar_shown_) return;
  const auto hold = HoldStandardError();
  io_.err << "\r\x1b[K";
  io_.err.flush();
  bar_shown_ = false;
}

}  // namespace orvell::app
