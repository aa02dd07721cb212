/*
 * Shows an import on the terminal: log lines on `out`, messages and a single redrawn progress line
 * on `err`. ChapterTotals counts chapters before the run, the constructor turns the counts into
 * running offsets, and Progress combines them with the current position for ProgressBarLine. The
 * bar stays on the line the cursor is on, so each other output first goes through ClearBar, which
 * `bar_shown_` makes a no-op when nothing is drawn.
 */
#include "app/cli_observer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/cli_i18n.h"
#include "app/source_library.h"
#include "app/stderr_capture.h"
#include "base/unicode.h"

namespace orvell::app {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr std::size_t kBarWidth = 20;

// Columns a character takes on a terminal: two for the wide East Asian
// ranges, one for the rest.
std::size_t Columns(char32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

std::size_t Columns(const std::u16string& text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
      // Joins a surrogate pair: D840 DC00 gives 0x10000 + (0x40 << 10) + 0 = 0x20000, a wide
      // character that counts two columns once, not twice.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    columns += Columns(c);
  }
  return columns;
}

// `text` cut to at most `columns` columns, with "…" where it was cut.
std::u16string CutTo(const std::u16string& text, std::size_t columns) {
  if (Columns(text) <= columns) return text;
  if (columns == 0) return {};
  std::u16string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool pair = text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size();
    const std::u16string piece = text.substr(i, pair ? 2 : 1);
    const std::size_t width = Columns(piece);
    // The extra 1 keeps a column for the "…". With 4 columns, three wide characters are cut to the
    // first one and "…", 3 columns in all, since a second would need 5.
    if (used + width + 1 > columns) break;
    out += piece;
    used += width;
    if (pair) ++i;
  }
  return out + u"…";
}

// The terminal's width on standard error; 80 when it cannot be told.
std::size_t TerminalColumns() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

std::vector<std::size_t> ChapterTotals(const std::u16string& database,
                                       const std::vector<BookEntry>& books) {
  std::vector<std::size_t> totals;
  SourceLibrary library;
  try {
    library.OpenConnection(database);
  } catch (const std::exception&) {
    // With no totals the bar counts books instead of chapters.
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
    // A book whose chapters could not be counted still adds a 0: Progress looks totals up by
    // position, and a skipped entry would shift all later books.
    totals.push_back(count);
  }
  library.CloseConnection();
  return totals;
}

std::string ClockText(double seconds) {
  // Rounded before it is split, so 59.6 seconds become "1:00" and not "0:60". 3725 gives
  // "1:02:05".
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
  // The clamp keeps `filled` within kBarWidth when more chapters are reported than were counted;
  // otherwise the unsigned subtraction for the dots would wrap round.
  const std::size_t done =
      by_chapter ? std::min(state.chapters_done, state.chapters_total) : state.book_index;
  const std::size_t total = by_chapter ? state.chapters_total : state.book_count;
  const double fraction = total == 0 ? 1.0 : static_cast<double>(done) / static_cast<double>(total);
  const auto filled = static_cast<std::size_t>(fraction * kBarWidth);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '.') + "] ";
  line += Fill(by_chapter ? Tr("{0}/{1} chapters") : Tr("book {0}/{1}"),
               {std::to_string(by_chapter ? done : state.book_index + 1), std::to_string(total)});

  std::string times = "  " + ClockText(state.elapsed_seconds);
  // The estimate assumes an even pace: 30 of 120 chapters in 30 seconds leave 30 * 90 / 30 = 90
  // seconds, "1:30". It is withheld during the first second, when the pace says little, and before
  // anything is done, which would divide by zero.
  if (done > 0 && done < total && state.elapsed_seconds >= 1.0) {
    const double left =
        state.elapsed_seconds * static_cast<double>(total - done) / static_cast<double>(done);
    times += Fill(Tr(", about {0} left"), {ClockText(left)});
  }
  // The title takes what is left of the line, at least a few columns.
  const std::u16string head = FromUtf8(line);
  const std::u16string tail = FromUtf8(times);
  const std::size_t fixed = Columns(head) + 2 + Columns(tail);
  // Compared before subtracting, as the sizes are unsigned. On a narrow terminal the title still
  // gets 4 columns, and the last CutTo trims the whole line to fit.
  const std::size_t room = columns > fixed + 4 ? columns - fixed : 4;
  std::u16string whole = head + u"  " + CutTo(state.title, room) + tail;
  return ToUtf8(CutTo(whole, columns));
}

CliObserver::CliObserver(CliStreams& io, std::vector<std::size_t> totals)
    : io_(io), start_(std::chrono::steady_clock::now()) {
  // Totals of 10, 20 and 5 give offsets 0, 10 and 30 and a sum of 35, so chapter index 4 of the
  // second book shows as 14 of 35.
  for (std::size_t count : totals) {
    chapters_before_.push_back(chapters_total_);
    chapters_total_ += count;
  }
}

CliObserver::~CliObserver() { ClearBar(); }

void CliObserver::LogLine(const std::u16string& line) {
  ClearBar();
  io_.out << ToUtf8(line) << '\n';
  io_.out.flush();
}

void CliObserver::ShowMessage(const std::u16string& text) {
  ClearBar();
  const auto hold = HoldStandardError();
  io_.err << ToUtf8(text) << '\n';
}

void CliObserver::Progress(const ImportProgress& p) {
  if (!io_.progress_bar) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call draws at once; later ones within the interval are dropped, not queued.
  if (drawn_once_ && now - last_draw_ < kRedrawInterval) return;
  drawn_once_ = true;
  last_draw_ = now;
  BarState state;
  if (p.book_index < chapters_before_.size()) {
    state.chapters_total = chapters_total_;
    state.chapters_done = chapters_before_[p.book_index] + p.chapter_index;
  }
  state.book_index = p.book_index;
  state.book_count = p.book_count;
  state.title = p.book_name;
  state.elapsed_seconds = std::chrono::duration<double>(now - start_).count();
  // One column stays free so that a full line does not wrap, since '\r' could then no longer reach
  // its start.
  const std::string line = ProgressBarLine(state, TerminalColumns() - 1);
  // Workers may be reading the database with standard error captured.
  const auto hold = HoldStandardError();
  // The line is overwritten in place, and the escape sequence erases what a longer previous line
  // left behind.
  io_.err << '\r' << line << "\x1b[K";
  io_.err.flush();
  bar_shown_ = true;
}

void CliObserver::ClearBar() {
  if (!bar_shown_) return;
  const auto hold = HoldStandardError();
  io_.err << "\r\x1b[K";
  io_.err.flush();
  bar_shown_ = false;
}

}  // namespace orvell::app
