/*
 * Builds the run's report as one JSON text in memory and returns it whole. ReportJson writes the
 * run's own fields with the nested summary counts, then WriteBook adds one object per book. All
 * the writers append to the same buffer, so the order of calls is the order of the text, and a
 * nested value has to be finished before the outer object gets its next key.
 */
#include "cli/report.h"

#include <cmath>
#include <ctime>

#include "json/json_writer.h"

namespace orvell::app {
namespace {

using json::TextBuffer;

// Writes the pieces of one object: `"key": value` pairs, commas between.
class ObjectWriter {
 public:
  // The brace opens here but closes only in End, which must be called by hand; no destructor does
  // it.
  explicit ObjectWriter(TextBuffer& buffer) : buffer_(buffer) { buffer_.Append('{'); }
  // Writes the separator and the name; the caller must append exactly one value next. The key is
  // not escaped, so it has to be plain text without quotes or backslashes.
  void Key(std::string_view key) {
    if (!first_) buffer_.Append(", ");
    first_ = false;
    buffer_.Append('"');
    buffer_.Append(key);
    buffer_.Append("\": ");
  }
  void Text(std::string_view key, std::u16string_view value) {
    Key(key);
    json::WriteJsonString(value, buffer_);
  }
  void Number(std::string_view key, std::int64_t value) {
    Key(key);
    json::WriteInt64(value, buffer_);
  }
  void Count(std::string_view key, std::size_t value) {
    Number(key, static_cast<std::int64_t>(value));
  }
  void Flag(std::string_view key, bool value) {
    Key(key);
    buffer_.Append(value ? "true" : "false");
  }
  void End() { buffer_.Append('}'); }

 private:
  TextBuffer& buffer_;
  bool first_ = true;
};

// Widens byte by byte, which is right for ASCII only; UTF-8 text beyond that would come out
// garbled.
std::u16string Ascii(std::string_view text) { return std::u16string(text.begin(), text.end()); }

// "2026-12-15T08:30:00Z".
std::string UtcTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  ::gmtime_r(&t, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

void WriteBook(const BookReport& book, int run_code_page, TextBuffer& buffer) {
  ObjectWriter object(buffer);
  object.Text("novel_id", book.novel_id);
  object.Text("title", book.name);
  object.Text("folder_id", book.folder_id);
  object.Flag("folder_existed", book.folder_existed);
  object.Text("state", Ascii(BookStateName(book.state)));
  object.Count("chapters", book.chapters);
  object.Count("chapter_rows", book.chapter_rows);
  object.Count("texts_written", book.texts_written);
  object.Count("files_unchanged", book.files_unchanged);
  object.Count("pages_missing", book.pages_missing);
  // ObjectWriter has no arrays, so the list goes straight into the buffer after its key. With no
  // titles it is "[]".
  object.Key("missing_titles");
  buffer.Append('[');
  for (std::size_t i = 0; i < book.missing_titles.size(); ++i) {
    if (i > 0) buffer.Append(", ");
    json::WriteJsonString(book.missing_titles[i], buffer);
  }
  buffer.Append(']');
  // Shows the code page in effect: a book's 0 is replaced by the run's, so a reader need not know
  // that rule.
  object.Number("code_page", book.code_page != 0 ? book.code_page : run_code_page);
  object.Text("code_page_reason", book.code_page_reason);
  object.Text("reason", book.reason);
  object.End();
}

}  // namespace

std::string ReportJson(const RunRecord& run, const ImportSummary& summary) {
  TextBuffer buffer;
  buffer.Append("{\"run\": ");
  ObjectWriter record(buffer);
  record.Text("source", run.source);
  record.Text("target", run.target);
  record.Number("code_page", run.code_page);
  record.Text("code_page_rule", run.code_page_rule == CodePageRule::Option ? u"option" : u"locale");
  record.Number("jobs", run.jobs);
  record.Flag("dry_run", run.dry_run);
  record.Text("start", Ascii(UtcTime(run.start)));
  record.Key("seconds");
  // Rounded to tenths: 12.34 becomes 123.4, then 123, then 12.3.
  buffer.Append(json::FloatToText(std::round(run.seconds * 10) / 10));
  record.Number("exit_status", run.exit_status);
  record.Flag("started", summary.started);
  record.Text("error", summary.error);
  record.Flag("target_busy", summary.target_busy);
  record.Flag("stopped", summary.stopped);
  record.Key("summary");
  // `record` stays open while `counts` writes its object as the value of "summary"; counts.End()
  // closes the inner brace and record.End() the one of "run".
  ObjectWriter counts(buffer);
  counts.Count("complete", summary.complete);
  counts.Count("incomplete", summary.incomplete);
  counts.Count("not_found", summary.not_found);
  counts.Count("failed", summary.failed);
  counts.Count("stopped", summary.stopped_books);
  counts.Count("not_started", summary.not_started);
  counts.Count("chapters", summary.chapters);
  counts.Count("texts_written", summary.texts_written);
  counts.Count("pages_missing", summary.pages_missing);
  counts.End();
  record.End();
  buffer.Append(",\n \"books\": [");
  for (std::size_t i = 0; i < summary.books.size(); ++i) {
    // The separator comes before each book, so each starts on a line of its own, no comma trails
    // the last, and a run without books gives an empty array.
    buffer.Append(i == 0 ? "\n  " : ",\n  ");
    WriteBook(summary.books[i], run.code_page, buffer);
  }
  buffer.Append("]}\n");
  return buffer.Text();
}

}  // namespace orvell::app
