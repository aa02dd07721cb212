/*
 * Checks the JSON report of a run by writing one with two books, one complete and one failed, and
 * reading it back. The run and its summary are filled by hand, ReportJson turns them into text,
 * and ParseJson turns the text into a tree from which Text, Number and Flag take typed values. The
 * comparisons are therefore made on the parsed document and do not depend on its spacing or on the
 * order of its members.
 */
#include "cli/report.h"

#include <gtest/gtest.h>

#include "base/unicode.h"
#include "json/json_model.h"
#include "json/json_reader.h"

namespace orvell::app {
namespace {

// std::get throws std::bad_variant_access when the element holds another type, so this helper and
// the next two check the type of a member as well as its value.
std::u16string Text(const json::JsonElement* element) {
  return std::get<std::u16string>(element->Value());
}
std::int64_t Number(const json::JsonElement* element) {
  return std::get<std::int64_t>(element->Value());
}
bool Flag(const json::JsonElement* element) { return std::get<bool>(element->Value()); }

TEST(CliReport, TheRunAndEveryBookReadBack) {
  ImportSummary summary;
  summary.started = true;
  summary.complete = 1;
  summary.failed = 1;
  summary.chapters = 6;
  summary.texts_written = 6;
  BookReport complete;
  complete.novel_id = u"1001";
  complete.name = u"雾港灯塔-沈知远";
  complete.folder_id = u"60c7e7dc6085f0dc";
  complete.folder_existed = true;
  complete.state = BookState::Complete;
  complete.chapters = complete.chapter_rows = complete.texts_written = 6;
  BookReport failed;
  failed.index = 1;
  // The quote in this id, and the quotes and the line feed in the reason below, must be escaped in
  // the text and come back unchanged from the parser.
  failed.novel_id = u"10\"03";
  failed.name = u"听雨楼";
  failed.state = BookState::Failed;
  failed.reason = u"Error DataFile Format \"/t/book.json\"\n";
  failed.pages_missing = 2;
  failed.missing_titles = {u"第一章", u"第二章"};
  failed.code_page = 950;
  failed.code_page_reason = u"列表页声明 big5";
  summary.books = {complete, failed};

  RunRecord run;
  run.source = u"/s/";
  run.target = u"/t/";
  run.code_page = 936;
  run.code_page_rule = CodePageRule::Option;
  run.jobs = 4;
  run.seconds = 1.26;
  run.exit_status = 1;
  // 365 days of 86400 seconds after the Unix epoch; 1970 is no leap year, so this is midnight UTC
  // on the first day of 1971.
  run.start = std::chrono::system_clock::from_time_t(86400 * 365);

  const std::string text = ReportJson(run, summary);
  for (char c : text) ASSERT_TRUE(c == '\n' || (c >= 32 && c < 127)) << text;  // ASCII
  std::unique_ptr<json::JsonElement> root = json::ParseJson(FromUtf8(text));
  ASSERT_NE(root, nullptr);
  const json::JsonElement* record = root->GetMember(u"run");
  EXPECT_EQ(Text(record->GetMember(u"source")), u"/s/");
  EXPECT_EQ(Text(record->GetMember(u"code_page_rule")), u"option");
  EXPECT_EQ(Number(record->GetMember(u"jobs")), 4);
  EXPECT_EQ(Text(record->GetMember(u"start")), u"1971-01-01T00:00:00Z");
  // The run's 1.26 seconds are expected rounded to one decimal.
  EXPECT_EQ(std::get<double>(record->GetMember(u"seconds")->Value()), 1.3);
  EXPECT_EQ(Number(record->GetMember(u"exit_status")), 1);
  EXPECT_FALSE(Flag(record->GetMember(u"dry_run")));
  const json::JsonElement* counts = record->GetMember(u"summary");
  EXPECT_EQ(Number(counts->GetMember(u"complete")), 1);
  EXPECT_EQ(Number(counts->GetMember(u"failed")), 1);
  EXPECT_EQ(Number(counts->GetMember(u"chapters")), 6);

  const json::JsonElement* books = root->GetMember(u"books");
  ASSERT_EQ(books->Count(), 2);
  const json::JsonElement* first = books->GetItem(0);
  EXPECT_EQ(Text(first->GetMember(u"title")), u"雾港灯塔-沈知远");
  EXPECT_EQ(Text(first->GetMember(u"state")), u"complete");
  EXPECT_TRUE(Flag(first->GetMember(u"folder_existed")));
  EXPECT_EQ(Number(first->GetMember(u"code_page")), 936);  // the run's
  const json::JsonElement* second = books->GetItem(1);
  EXPECT_EQ(Text(second->GetMember(u"novel_id")), u"10\"03");
  EXPECT_EQ(Text(second->GetMember(u"state")), u"failed");
  EXPECT_EQ(Text(second->GetMember(u"reason")), failed.reason);
  EXPECT_EQ(Number(second->GetMember(u"code_page")), 950);
  EXPECT_EQ(Text(second->GetMember(u"code_page_reason")), u"列表页声明 big5");
  ASSERT_EQ(second->GetMember(u"missing_titles")->Count(), 2);
  EXPECT_EQ(Text(second->GetMember(u"missing_titles")->GetItem(1)), u"第二章");
}

}  // namespace
}  // namespace orvell::app
