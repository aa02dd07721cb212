#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <memory>
#include <set>

#include "app/cli_commands.h"
#include "app/cli_signals.h"
#include "app/cli_source.h"
#include "app/import_run.h"
#include "app/source_library.h"
#include "app/source_paths.h"
#include "app/stderr_capture.h"
#include "base/unicode.h"

namespace orvell::app {
namespace {

// Log lines on `out` as the log pane shows them; a progress bar on `err`.
class CliObserver : public ImportObserver {
 public:
  explicit CliObserver(CliStreams& io) : io_(io) {}
  ~CliObserver() override { ClearBar(); }

  void LogLine(const std::u16string& line) override {
    ClearBar();
    io_.out << ToUtf8(line) << '\n';
    io_.out.flush();
  }
  void ClearLog() override {}
  void ShowMessage(const std::u16string& text) override {
    ClearBar();
    const auto hold = HoldStandardError();
    io_.err << ToUtf8(text) << '\n';
  }
  void Progress(const ImportProgress& p) override {
    if (!io_.progress_bar) return;
    auto now = std::chrono::steady_clock::now();
    bool book_end = p.chapter_count != 0 && p.chapter_index == p.chapter_count;
    if (bar_shown_ && !book_end && now - last_draw_ < std::chrono::milliseconds(100)) return;
    last_draw_ = now;
    const double done = ProgressFraction(p);
    constexpr int kWidth = 30;
    int filled = static_cast<int>(done * kWidth);
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    // Workers may be reading the database with standard error captured.
    const auto hold = HoldStandardError();
    io_.err << "\r[" << bar << "] book " << (p.book_index + 1) << "/" << p.book_count
            << ", chapter " << p.chapter_index << "/" << p.chapter_count << "\x1b[K";
    io_.err.flush();
    bar_shown_ = true;
  }

 private:
  void ClearBar() {
    if (!bar_shown_) return;
    const auto hold = HoldStandardError();
    io_.err << "\r\x1b[K";
    io_.err.flush();
    bar_shown_ = false;
  }

  CliStreams& io_;
  bool bar_shown_ = false;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace

std::string ConvertSummaryLine(const ImportSummary& summary, double seconds) {
  auto n = [](std::size_t count) { return std::to_string(count); };
  std::string line = "成功 " + n(summary.converted) + " 本，未找到 " + n(summary.not_found) +
                     " 本，失败 " + n(summary.failed) + " 本";
  if (summary.stopped) {
    line += "，中止 " + n(summary.stopped_books) + " 本，未开始 " + n(summary.not_started) + " 本";
  }
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f", seconds);
  line += "；章节 " + n(summary.chapters) + "，已写正文 " + n(summary.texts_written) +
          "，缺少网页 " + n(summary.pages_missing) + "；用时 " + elapsed + " 秒";
  return line;
}

int ConvertCommand(const std::u16string& source, const std::u16string& target,
                   const std::vector<std::u16string>& books, unsigned jobs, CliStreams& io) {
  const auto start = std::chrono::steady_clock::now();
  CliSource src;
  if (!ResolveSource(source, io.err, src)) return kExitUsage;
  if (target.empty()) {
    PrintError(io.err, "no target folder given");
    return kExitUsage;
  }

  ImportSettings settings;
  settings.source_dir = src.dir;
  settings.target_dir = AbsoluteFolder(target);
  settings.jobs = jobs;

  SourceLibrary library;
  std::string list_error;
  bool listed = ListBooks(
      library, src.database,
      [&](const std::u16string& id, const std::u16string& name) {
        settings.books.push_back(BookEntry{name, id, true});
      },
      &list_error);
  if (!listed) {
    PrintError(io.err, "the listing failed: " + list_error);
    if (settings.books.empty()) return kExitUsage;
  }
  if (settings.books.empty()) {
    PrintError(io.err, ToUtf8(kNoBooksMessage) + " (the library lists no book)");
    return kExitUsage;
  }
  if (!books.empty()) {
    std::set<std::u16string> wanted(books.begin(), books.end());
    for (BookEntry& entry : settings.books) {
      entry.checked = wanted.erase(entry.id) > 0;
    }
    if (!wanted.empty()) {
      PrintError(io.err, "no listed book has the NovelID " + ToUtf8(*wanted.begin()));
      return kExitUsage;
    }
  }

  ImportSummary summary;
  int stop_signal = 0;
  {
    StopOnSignals signals;
    settings.stop = &signals.stop();
    CliObserver observer(io);
    summary = RunImport(settings, observer);
    stop_signal = signals.signal();
  }
  if (!summary.started) {
    PrintError(io.err, ToUtf8(summary.error));
    return kExitUsage;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  io.err << ConvertSummaryLine(summary, elapsed.count()) << '\n';
  io.err.flush();
  // A run stopped by a signal says which; one that a full target ended
  // early has failed books.
  if (summary.stopped && stop_signal != 0) {
    return stop_signal == SIGTERM ? kExitTerminated : kExitInterrupted;
  }
  return summary.AllConverted() && listed ? kExitOk : kExitFailed;
}

void AddConvertCommand(CLI::App& app, CliStreams& io, CliRun& run) {
  struct Values {
    std::string source, target;
    std::vector<std::string> books;
    unsigned jobs = 0;
  };
  auto values = std::make_shared<Values>();
  CLI::App* convert =
      app.add_subcommand("convert", "Convert the books of SOURCE into TARGET/book/");
  convert
      ->add_option("SOURCE", values->source, "the source reader's folder (holds pim.mdb and chm/)")
      ->required();
  convert->add_option("TARGET", values->target, "the target reader's folder")->required();
  convert->add_option("--book", values->books, "convert only this NovelID (repeatable)")
      ->allow_extra_args(false);
  convert
      ->add_option("--jobs,-j", values->jobs,
                   "convert N books at once (default: the number of cores; 1: one after "
                   "the other)")
      ->type_name("N")
      ->check(CLI::Range(1u, 256u));
  convert->callback([values, &io, &run] {
    run = [values, &io] {
      std::vector<std::u16string> ids;
      for (const std::string& book : values->books) ids.push_back(FromUtf8(book));
      return ConvertCommand(FromUtf8(values->source), FromUtf8(values->target), ids, values->jobs,
                            io);
    };
  });
}

}  // namespace orvell::app
