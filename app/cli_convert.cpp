/*
 * Turns a source folder, a target folder and an optional list of book ids into one import run and
 * its exit status. ConvertCommand resolves the arguments, lists the library into the settings,
 * marks the wanted books, runs the import under signal handling and maps the outcome to a status.
 * AddConvertCommand describes the arguments to CLI11 and stores a closure that calls
 * ConvertCommand, so parsing alone starts no import.
 */
#include <CLI/CLI.hpp>
#include <chrono>
#include <memory>
#include <set>

#include "app/cli_commands.h"
#include "app/cli_i18n.h"
#include "app/cli_observer.h"
#include "app/cli_signals.h"
#include "app/cli_source.h"
#include "app/cli_usage.h"
#include "app/import_run.h"
#include "app/import_summary_text.h"
#include "app/source_library.h"
#include "app/source_paths.h"
#include "app/stderr_capture.h"
#include "base/unicode.h"

namespace orvell::app {

int ConvertCommand(const std::u16string& source, const std::u16string& target,
                   const std::vector<std::u16string>& books, unsigned jobs, CliStreams& io) {
  // Taken before the listing, so the reported seconds include it.
  const auto start = std::chrono::steady_clock::now();
  CliSource src;
  if (!ResolveSource(source, io.err, src)) return kExitUsage;
  if (target.empty()) {
    PrintError(io.err, Tr("no target folder given"));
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
  // A listing that broke off still lets the books found so far convert, but `listed` stays false
  // and makes the final status kExitFailed even if they all succeed.
  if (!listed) {
    PrintError(io.err, std::string(Tr("the listing failed: ")) + list_error);
    if (settings.books.empty()) return kExitUsage;
  }
  if (settings.books.empty()) {
    PrintError(io.err, ToUtf8(kNoBooksMessage) + Tr(" (the library lists no book)"));
    return kExitUsage;
  }
  if (!books.empty()) {
    // Each match is erased, so what remains are ids the library does not list, and one such id
    // refuses the whole run. The set folds repeated --book values; a later entry with an id
    // already erased stays unchecked.
    std::set<std::u16string> wanted(books.begin(), books.end());
    for (BookEntry& entry : settings.books) {
      entry.checked = wanted.erase(entry.id) > 0;
    }
    if (!wanted.empty()) {
      PrintError(io.err,
                 std::string(Tr("no listed book has the NovelID ")) + ToUtf8(*wanted.begin()));
      return kExitUsage;
    }
  }

  ImportSummary summary;
  // Declared outside the block because `signals` is gone when the status is chosen.
  int stop_signal = 0;
  {
    // The block bounds the signal handling to the run, and `settings.stop` points into `signals`,
    // so RunImport must stay inside it. The observer is destroyed at the closing brace, which
    // erases its bar before the summary is printed.
    StopOnSignals signals;
    settings.stop = &signals.stop();
    // The bar counts the checked books' chapters, read before the run.
    CliObserver observer(io, io.progress_bar ? ChapterTotals(src.database, settings.books)
                                             : std::vector<std::size_t>{});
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
  if (!summary.AllConverted() || !listed) return kExitFailed;
  return summary.incomplete > 0 ? kExitIncomplete : kExitOk;
}

void AddConvertCommand(CLI::App& app, CliStreams& io, CliRun& run) {
  struct Values {
    std::string source, target;
    std::vector<std::string> books;
    unsigned jobs = 0;
  };
  // CLI11 fills these fields through references after this function has returned, so they live on
  // the heap, kept by the callback's copy of the pointer.
  auto values = std::make_shared<Values>();
  CLI::App* convert =
      app.add_subcommand("convert", "Convert the books of SOURCE into TARGET/book/");
  convert->footer(
      "TARGET is a live library. One import at a time: a second import into the same\n"
      "TARGET is refused (exit 2). Each book's texts, cover and pictures reach the disk\n"
      "before its book.json is replaced, and entries another program wrote to book.json\n"
      "meanwhile are kept. A book that fails leaves no half-made folder; a full disk\n"
      "ends the run (exit 1). A line before a book's result names its missing pages.\n"
      "Exit status: 0 every book converted complete, 1 a book failed or was not\n"
      "found, 3 none failed but some lack chapter texts or files, 2 bad usage or a\n"
      "SOURCE or TARGET that cannot be used, 130 or 143 stopped by SIGINT or SIGTERM.");
  convert
      ->add_option("SOURCE", values->source, "the source reader's folder (holds pim.mdb and chm/)")
      ->required();
  convert->add_option("TARGET", values->target, "the target reader's folder")->required();
  // One value per --book: in `--book 12 34` the 34 is not taken as a second id.
  convert->add_option("--book", values->books, "convert only this NovelID (repeatable)")
      ->type_name("ID")
      ->allow_extra_args(false);
  convert
      ->add_option("--jobs,-j", values->jobs,
                   "convert N books at once (default: the number of cores; 1: one after "
                   "the other)")
      ->type_name("N")
      ->check(NumberIn(1, 256));
  // Runs during parsing and only sets `run`; the text is converted to UTF-16 when `run` is called.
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
