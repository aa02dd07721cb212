/*
 * Checks the progress display from its text functions up to the observer as a whole. The text
 * tests compare complete lines under a fixed locale, as the wording depends on the language.
 * ChapterTotals runs against the sample library, and the last test feeds an observer with string
 * streams and looks at the order of the escape sequences it wrote.
 */
#include "cli/observer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "cli/test_locale.h"
#include "import/import_test_util.h"

namespace orvell::app {
namespace {

using namespace orvell::app::testing;

TEST(CliProgress, ClockText) {
  // 59.6 checks that rounding carries into the minutes, 3723 that hours appear (3600 + 2 * 60 +
  // 3), and -3 that negative times become zero.
  const std::pair<double, const char*> cases[] = {{0, "0:00"},    {7.4, "0:07"},     {59.6, "1:00"},
                                                  {750, "12:30"}, {3723, "1:02:03"}, {-3, "0:00"}};
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ClockText(seconds), text) << seconds;
}

TEST(CliProgress, TheLineCountsChaptersNamesTheBookAndEstimatesTheTimeLeft) {
  struct Case {
    const char* name;
    const char* locale;
    BarState state;
    std::size_t columns;
    std::string line;
  };
  // Chapters 120 of 240, book index 2 of 5, 12 seconds gone: half the bar is filled and the time
  // left equals the time spent.
  const BarState half{120, 240, 2, 5, u"雾港灯塔-沈知远", 12.0};
  BarState start = half;
  start.chapters_done = 0;
  start.elapsed_seconds = 0.2;
  // Index 2 of 5 fills 8 of 20 marks but reads "book 3/5", because the text names the current book
  // while the bar counts finished ones.
  BarState books = half;
  books.chapters_total = 0;  // not known: the bar counts books
  const Case cases[] = {
      {"half way", "C.UTF-8", half, 100,
       "[##########..........] 120/240 chapters  雾港灯塔-沈知远  0:12, about 0:12 left"},
      {"half way, in Chinese", "zh_CN.UTF-8", half, 100,
       "[##########..........] 120/240 章  雾港灯塔-沈知远  0:12，剩余约 0:12"},
      {"nothing done yet: no estimate", "C.UTF-8", start, 100,
       "[....................] 0/240 chapters  雾港灯塔-沈知远  0:00"},
      {"chapters not known", "C.UTF-8", books, 100,
       "[########............] book 3/5  雾港灯塔-沈知远  0:12, about 0:18 left"},
      {"a narrow terminal cuts the title", "C.UTF-8", half, 69,
       "[##########..........] 120/240 chapters  雾港…  0:12, about 0:12 left"},
  };
  for (const Case& c : cases) {
    LocaleScope scope(c.locale);
    EXPECT_EQ(ProgressBarLine(c.state, c.columns), c.line) << c.name;
  }
}

TEST(CliProgress, ChapterTotalsOfTheCheckedBooks) {
  const std::u16string database = FromUtf8((SampleLibrary() / "pim.mdb").string());
  const std::vector<BookEntry> books = {
      {u"北巷来信", u"1002", true},         {u"听雨楼", u"1003", true},
      {u"雾港灯塔-沈知远", u"1001", false}, {u"未竟之书", u"1004", true},
      {u"双月记", u"1005", true},           {u"幽灵书", u"9999", true}};
  const std::vector<std::size_t> totals = ChapterTotals(database, books);
  // One per checked book; 雾港灯塔's six chapters are not counted, the book
  // the database lacks has none; the sample holds 15 chapters in all.
  ASSERT_EQ(totals.size(), 5u);
  // Indexes count checked books only: the unchecked third entry is skipped, so index 4 is the
  // sixth entry, the NovelID the database lacks.
  EXPECT_EQ(totals[1], 3u);
  EXPECT_EQ(totals[4], 0u);
  std::size_t sum = 0;
  for (std::size_t n : totals) sum += n;
  EXPECT_EQ(sum, 15u - 6u);
  EXPECT_TRUE(ChapterTotals(u"/nonexistent/pim.mdb", books).empty());
}

TEST(CliProgress, TheBarIsDrawnOnlyOnATerminalAtMostFiveTimesASecondAndClearedAtTheEnd) {
  for (const bool terminal : {false, true}) {
    ImportProgress progress;
    progress.book_count = 2;
    progress.chapter_count = 3;
    progress.book_name = u"听雨楼";
    LocaleScope scope("C.UTF-8");
    std::ostringstream out, err;
    CliStreams io{out, err, terminal};
    {
      // Totals of 3 and 4 chapters for the two books make the 7 seen in the expected bars.
      CliObserver observer(io, {3, 4});
      for (std::size_t chapter = 0; chapter <= 3; ++chapter) {
        progress.chapter_index = chapter;
        observer.Progress(progress);  // at once: only the first is drawn
      }
      // Longer than the 200 ms redraw interval, so the next update is drawn: 3 chapters of the
      // first book plus 1 is 4 of 7, or 11 marks.
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      progress.book_index = 1;
      progress.chapter_index = 1;
      observer.Progress(progress);
      observer.LogLine(u"转换成功：听雨楼");
    }
    EXPECT_EQ(out.str(), "转换成功：听雨楼\n");
    if (!terminal) {
      EXPECT_EQ(err.str(), "");
      continue;
    }
    const std::string drawn = err.str();
    EXPECT_EQ(drawn.find("\r[....................] 0/7 chapters  听雨楼"), 0u) << drawn;
    EXPECT_NE(drawn.find("\r[###########.........] 4/7 chapters  听雨楼"), std::string::npos)
        << drawn;
    EXPECT_EQ(drawn.find("1/7"), std::string::npos) << drawn;  // within 200 ms of the first
    // Taken away before the log line, drawn again at once after it (with
    // the last state), and taken away at the end.
    const std::size_t cleared = drawn.find("\r\x1b[K\r[");
    ASSERT_NE(cleared, std::string::npos) << drawn;
    EXPECT_EQ(drawn.find("\r[###########.........] 4/7 chapters  听雨楼", cleared), cleared + 4)
        << drawn;
    // The first erase ends the last bar drawn, the second comes from the destructor. The check
    // after it makes sure that a bar already gone is not cleared again.
    EXPECT_TRUE(drawn.ends_with("\x1b[K\r\x1b[K")) << drawn;
    EXPECT_EQ(drawn.find("\r\x1b[K\r\x1b[K"), std::string::npos) << drawn;
  }
}

}  // namespace
}  // namespace orvell::app
