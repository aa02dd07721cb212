/*
 * Compares the whole line for a finished run and three stopped ones, whose summaries are copied
 * from the finished one and differ only in the stop fields.
 */
#include "import/import_summary_text.h"

#include <gtest/gtest.h>

namespace orvell::app {
namespace {

TEST(ImportSummaryText, ConvertSummaryLine) {
  struct Case {
    const char* name;
    ImportSummary summary;
    double seconds;
    std::string line;
  };
  ImportSummary done;
  done.started = true;
  done.complete = 3;
  done.incomplete = 1;
  done.failed = 1;
  done.chapters = 120;
  done.texts_written = 118;
  done.pages_missing = 2;
  ImportSummary stopped = done;
  stopped.stopped = true;
  stopped.stopped_books = 1;
  stopped.not_started = 5;
  ImportSummary between = stopped;
  // With the flag still set, a zero count must print as 中止 0 本.
  between.stopped_books = 0;
  ImportSummary several = stopped;
  several.stopped_books = 3;
  // The seconds exercise rounding: 1.24 gives 1.2, 0.05 gives 0.1 because its nearest double lies
  // just above the half, and 61 keeps a decimal as 61.0.
  const Case cases[] = {
      {"complete", done, 1.24,
       "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本；章节 120，已写正文 118，缺少网页 2；用时 "
       "1.2 秒"},
      {"stopped in a book", stopped, 0.05,
       "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本，中止 1 本，未开始 5 本；章节 120，已写正文 "
       "118，"
       "缺少网页 2；用时 0.1 秒"},
      {"stopped between books", between, 61,
       "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本，中止 0 本，未开始 5 本；章节 120，已写正文 "
       "118，"
       "缺少网页 2；用时 61.0 秒"},
      {"stopped in three books at once", several, 2,
       "成功 3 本，不完整 1 本，未找到 0 本，失败 1 本，中止 3 本，未开始 5 本；章节 120，已写正文 "
       "118，"
       "缺少网页 2；用时 2.0 秒"},
  };
  // A mismatch doesn't end the loop, so the name tells which case failed.
  for (const Case& c : cases) EXPECT_EQ(ConvertSummaryLine(c.summary, c.seconds), c.line) << c.name;
}

}  // namespace
}  // namespace orvell::app
