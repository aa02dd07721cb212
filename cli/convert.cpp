/*
 * Carries the `convert` subcommand from the typed line to the exit status. AddConvertCommand lets
 * CLI11 fill a shared set of values and leaves in `run` a closure that turns them into
 * ConvertOptions and calls ConvertCommand. That function checks the source, target and report
 * path, lists the books, narrows them to the chosen ones and passes them to RunImport with an
 * observer for the log and a stop request that signals can raise. The summary that comes back
 * decides the status, and the report is written last because it records that status.
 */
#include <CLI/CLI.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>

#include "base/unicode.h"
#include "cli/books.h"
#include "cli/commands.h"
#include "cli/i18n.h"
#include "cli/library_folders.h"
#include "cli/observer.h"
#include "cli/report.h"
#include "cli/usage.h"
#include "import/import_run.h"
#include "import/import_summary_text.h"
#include "import/target_library.h"
#include "platform/stop_signals.h"
#include "source/source_library.h"
#include "source/source_paths.h"
#include "text/code_page.h"

namespace orvell::app {
namespace {

// The report's file can be written: opened to append (an existing report is
// not cut short before the run, which may be reading it), created if
// missing. Empty when it can, else the system's reason.
std::string CheckReportFile(const std::string& path) {
  std::ofstream file(path, std::ios::app);
  return file ? std::string() : std::strerror(errno);
}

// Writes the report; false, with a message on `err`, when it cannot.
bool WriteReport(const std::string& path, const std::string& text, CliStreams& io) {
  // A failure on standard output prints nothing here; the caller only gets false.
  if (path == "-") {
    io.out << text;
    io.out.flush();
    return static_cast<bool>(io.out);
  }
  std::ofstream file(path, std::ios::trunc | std::ios::binary);
  file << text;
  // A short report can sit in the stream's buffer until this point. Without the flush a full disk
  // would show only when the destructor closes the file, after the test below.
  file.flush();
  if (file) return true;
  PrintError(io.err, Fill(Tr("cannot write the report {0}: {1}"), {path, std::strerror(errno)}));
  return false;
}

// The status of a run that started.
int RunStatus(const ImportSummary& summary, StopSignal stop_signal, bool listed) {
  // A run stopped by a signal says which; one that a full target or a lost
  // standard output ended early has failed.
  if (summary.stopped && stop_signal != StopSignal::None) {
    return stop_signal == StopSignal::Terminate ? kExitTerminated : kExitInterrupted;
  }
  // Failure outranks incompleteness, and a listing that broke off counts as failure even if every
  // book it did give converted. With 10 books converted and 2 of them incomplete the status is 3
  // after a full listing, but 1 after a partial one.
  if (!summary.AllConverted() || !listed) return kExitFailed;
  return summary.incomplete > 0 ? kExitIncomplete : kExitOk;
}

}  // namespace

// Returns up to the choice of books happen before the import and skip the report. Once RunImport
// has been called, the report is written whatever the outcome, including a refused target.
int ConvertCommand(const ConvertOptions& options, CliStreams& io) {
  // The steady clock measures the duration, so a change of the system time during a long run
  // cannot distort it; the system clock only gives the report its start time.
  const auto start = std::chrono::steady_clock::now();
  const auto wall_start = std::chrono::system_clock::now();
  CliSource src;
  if (!ResolveSource(options.source, io.err, src)) return kExitUsage;
  if (options.target.empty()) {
    PrintError(io.err, Tr("no target folder given"));
    return kExitUsage;
  }
  // Checked before the listing and the import, so a mistyped path is refused at once and not after
  // a long run.
  if (!options.report.empty() && options.report != "-") {
    const std::string reason = CheckReportFile(options.report);
    if (!reason.empty()) {
      PrintError(io.err, Fill(Tr("cannot write the report {0}: {1}"), {options.report, reason}));
      return kExitUsage;
    }
  }

  ImportSettings settings;
  settings.source_dir = src.dir;
  settings.target_dir = AbsoluteFolder(options.target);
  settings.jobs = options.jobs;
  settings.dry_run = options.dry_run;

  SourceLibrary library;
  std::string list_error;
  bool listed = ListBooks(
      library, src.database,
      [&](const std::u16string& id, const std::u16string& name) {
        // The callback gets the id first while BookEntry takes the name first. Both are UTF-16
        // strings, so a swap would compile without complaint.
        settings.books.push_back(BookEntry{name, id, true});
      },
      &list_error);
  // Books listed before the error are still converted; `listed` stays false and makes RunStatus
  // return kExitFailed unless a signal stopped the run. With no book at all the run ends here.
  if (!listed) {
    PrintError(io.err, std::string(Tr("the listing failed: ")) + list_error);
    if (settings.books.empty()) return kExitUsage;
  }
  if (settings.books.empty()) {
    PrintError(io.err, Tr("the library lists no book"));
    return kExitUsage;
  }
  if (options.choose_books) {
    if (options.books.empty()) {
      // An empty list of books to retry is nothing to do, never every book.
      PrintError(io.err, Tr("no NovelID given: no book to convert"));
      return kExitOk;
    }
    ChooseBooks(settings.books, options.books);
  }

  // Read once, so the observer and the report name the same code page.
  const int code_page = text::AnsiCodePage();
  const CodePageRule rule = options.code_page_given ? CodePageRule::Option : CodePageRule::Locale;
  ImportSummary summary;
  StopSignal stop_signal = StopSignal::None;
  {
    // The block bounds the life of the signal handling. `settings.stop` points into `signals` and
    // the observer's callback refers to it, so `signals` is declared first and destroyed last, and
    // its signal is copied out before the block ends. `settings.stop` must not be used afterwards.
    StopOnSignals signals;
    settings.stop = &signals.stop();
    CliObserverOptions shown;
    shown.verbosity = options.verbosity;
    shown.plan = options.dry_run;
    // With the report on standard output the log moves to `err`, which leaves `out` holding
    // nothing but the JSON.
    shown.log_on_err = options.report == "-";
    shown.run_code_page = code_page;
    shown.code_page_rule = rule;
    // A lost log line uses the same stop request as a signal; RunStatus tells the two apart by
    // `stop_signal`.
    shown.on_write_error = [&signals] { signals.RequestStop(); };
    // The bar counts the checked books' chapters, read before the run.
    CliObserver observer(
        io,
        io.progress_bar ? ChapterTotals(src.database, settings.books) : std::vector<std::size_t>{},
        std::move(shown));
    summary = RunImport(settings, observer);
    stop_signal = signals.signal();
  }
  int status = kExitOk;
  if (!summary.started) {
    if (summary.target_busy) {
      // The error text begins with kTargetBusyMessage, and cutting that many characters leaves the
      // detail for the translated sentence. An error shorter than the prefix would make substr
      // throw, so the core must keep the prefix whenever it sets `target_busy`.
      PrintError(
          io.err,
          Fill(Tr("another import is writing to this library; try again once it has "
                  "ended: {0}"),
               {ToUtf8(std::u16string_view(summary.error)
                           .substr(std::char_traits<char16_t>::length(kTargetBusyMessage)))}));
      status = kExitTargetBusy;
    } else {
      // A target chosen for the wrong side is said in the run's language.
      if (CheckTarget(settings.source_dir, settings.target_dir, io.err)) {
        PrintError(io.err, TrFolderError(ToUtf8(summary.error)));
      }
      status = kExitUsage;
    }
  } else {
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    io.err << ConvertSummaryLine(summary, elapsed.count()) << '\n';
    if (options.dry_run) io.err << Tr("(a dry run: nothing was written)") << '\n';
    io.err.flush();
    status = RunStatus(summary, stop_signal, listed);
  }
  if (!options.report.empty()) {
    RunRecord run;
    run.source = settings.source_dir;
    run.target = settings.target_dir;
    run.code_page = code_page;
    run.code_page_rule = rule;
    // 0 means one per core in the settings; the report gets the resolved number.
    run.jobs = settings.jobs == 0 ? DefaultJobs() : settings.jobs;
    run.dry_run = options.dry_run;
    run.start = wall_start;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.exit_status = status;
    // The JSON already holds `status`, so a change here reaches only the process exit. A failed
    // write turns 0 or 3 into 1, while 1, 2, 4, 130 and 143 stay, since they already tell of a
    // worse or more specific end.
    if (!WriteReport(options.report, ReportJson(run, summary), io) &&
        (status == kExitOk || status == kExitIncomplete))
      status = kExitFailed;
  }
  return status;
}

void AddConvertCommand(CLI::App& app, CliStreams& io, CliRun& run) {
  struct Values {
    std::string source, target;
    std::vector<std::string> books;
    std::string books_from;
    unsigned jobs = 0;
    bool dry_run = false;
    bool quiet = false;
    bool verbose = false;
    std::string report;
  };
  // CLI11 keeps references to these fields and writes to them while parsing. The callback stored
  // in the subcommand shares ownership, which keeps them alive after this function returns.
  auto values = std::make_shared<Values>();
  CLI::App* convert =
      app.add_subcommand("convert", "Convert the books of SOURCE into TARGET/book/");
  convert->footer(
      "TARGET is a live library. One import at a time: a second import into the same TARGET is "
      "refused (exit 4). Each book's texts, cover and pictures reach the disk before its "
      "book.json is replaced, and entries another program wrote to book.json meanwhile are "
      "kept. A book that fails leaves no half-made folder; a full disk ends the run (exit 1). A "
      "line before a book's result names its missing pages. An id of --book or --books-from "
      "that no book of SOURCE has counts as not found.");
  convert
      ->add_option("SOURCE", values->source, "the source reader's folder (holds pim.mdb and chm/)")
      ->required();
  convert->add_option("TARGET", values->target, "the target reader's folder")->required();
  // A vector option would otherwise take all the words that follow it. Limited to one value each
  // time, `--book 12 SRC DST` leaves SRC and DST for the positional arguments.
  convert->add_option("--book", values->books, "convert only this NovelID (repeatable)")
      ->type_name("ID")
      ->allow_extra_args(false);
  convert
      ->add_option("--books-from", values->books_from,
                   "convert only the NovelIDs of FILE, one a line (- reads standard input; "
                   "blank lines and # comments are skipped)")
      ->type_name("FILE");
  // The accepted range starts at 1, so 0 is left to mean that the option was absent.
  convert
      ->add_option("--jobs,-j", values->jobs,
                   "convert N books at once (default: the number of cores; 1: one after "
                   "the other)")
      ->type_name("N")
      ->check(NumberIn(1, 256));
  convert->add_flag("--dry-run", values->dry_run,
                    "read everything, write nothing, take no lock: print what each book would "
                    "become, then the summary and the exit status of the import");
  convert
      ->add_option("--report", values->report,
                   "write the run and every book (state, chapters, missing pages, reason) as "
                   "JSON to FILE at the end (- for standard output; the log then goes to "
                   "standard error)")
      ->type_name("FILE");
  convert->add_flag(
      "--quiet,-q", values->quiet,
      "print only the problems: missing pages, refusals, failures, stops; and the summary");
  convert->add_flag("--verbose,-v", values->verbose,
                    "also print each book's NovelID, book folder and code page");
  // Parsing only stores the closure. Reading files and converting wait until `run` is called, when
  // `--codepage` has been applied wherever it stood on the line.
  convert->callback([values, &io, &run, &app] {
    run = [values, &io, &app]() -> int {
      if (values->quiet && values->verbose) {
        PrintError(io.err,
                   Fill(Tr("{0} and {1} cannot be given together"), {"--quiet", "--verbose"}));
        io.err << TryHelp("convert") << '\n';
        return kExitUsage;
      }
      ConvertOptions options;
      options.source = FromUtf8(values->source);
      options.target = FromUtf8(values->target);
      for (const std::string& book : values->books) options.books.push_back(FromUtf8(book));
      // Decided by which options were given, not by how many ids they yield. A FILE with only
      // blank lines and comments gives true with an empty list, which ConvertCommand treats as
      // nothing to do.
      options.choose_books = !values->books.empty() || !values->books_from.empty();
      if (!values->books_from.empty()) {
        // Declared outside the branch because `in` may refer to it below; for "-" it stays
        // unopened.
        std::ifstream file;
        if (values->books_from != "-") {
          file.open(values->books_from);
          if (!file) {
            PrintError(io.err, Fill(Tr("cannot read {0}: {1}"),
                                    {values->books_from, std::strerror(errno)}));
            return kExitUsage;
          }
        }
        std::istream& in = values->books_from == "-" ? std::cin : file;
        for (std::u16string& id : ReadBookIds(in)) options.books.push_back(std::move(id));
      }
      options.jobs = values->jobs;
      options.dry_run = values->dry_run;
      options.verbosity = values->quiet     ? Verbosity::Quiet
                          : values->verbose ? Verbosity::Verbose
                                            : Verbosity::Normal;
      options.report = values->report;
      // The lookup gives null when `app` defines no such option, and the count separates a typed
      // code page from the locale's default.
      const CLI::Option* code_page = app.get_option_no_throw("--codepage");
      options.code_page_given = code_page != nullptr && code_page->count() > 0;
      return ConvertCommand(options, io);
    };
  });
}

}  // namespace orvell::app
