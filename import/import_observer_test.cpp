/*
 * Checks ProgressFraction against a table of book and chapter positions, including no books,
 * unread chapters and a chapter index beyond the count.
 */
#include "import/import_observer.h"

#include <gtest/gtest.h>

namespace orvell::app {
namespace {

TEST(ImportObserver, ProgressFractionCountsBooksThenTheChaptersOfTheCurrentOne) {
  struct Case {
    const char* name;
    std::size_t book_index, book_count, chapter_index, chapter_count;
    double expected;
  };
  // Half of the second book is (1 + 3/6) / 4 = 0.375. Chapter 9 of 6 counts as 6 of 6, giving (1 +
  // 1) / 2 = 1.
  const Case cases[] = {
      {"no book checked", 0, 0, 0, 0, 1.0},       {"first book starts", 0, 4, 0, 0, 0.0},
      {"chapters not read yet", 2, 4, 0, 0, 0.5}, {"half of the second book", 1, 4, 3, 6, 0.375},
      {"last book ends", 3, 4, 6, 6, 1.0},        {"chapter index past the count", 1, 2, 9, 6, 1.0},
  };
  for (const Case& c : cases) {
    ImportProgress progress;
    progress.book_index = c.book_index;
    progress.book_count = c.book_count;
    progress.chapter_index = c.chapter_index;
    progress.chapter_count = c.chapter_count;
    EXPECT_DOUBLE_EQ(ProgressFraction(progress), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvell::app
