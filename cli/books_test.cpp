/*
 * Checks how id lists are read and how they mark a listing, ending with the entries appended for
 * unlisted ids. Reading keeps a repeated id; choosing is where repeats collapse.
 */
#include "cli/books.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/unicode.h"

namespace orvell::app {
namespace {

TEST(CliBooks, IdsOneALineWithoutBlankLinesAndComments) {
  std::istringstream in("1001\n\n# the failed ones\n  1003 \t\r\n   # indented comment\n书1\n1001");
  EXPECT_EQ(ReadBookIds(in), (std::vector<std::u16string>{u"1001", u"1003", u"书1", u"1001"}));
  std::istringstream empty("\n# nothing\n \n");
  EXPECT_TRUE(ReadBookIds(empty).empty());
}

TEST(CliBooks, TheChosenBooksAreCheckedInListOrderAndUnknownIdsComeLastAsEntries) {
  std::vector<BookEntry> listing = {
      {u"北巷来信", u"1002", true}, {u"听雨楼", u"1003", true}, {u"雾港灯塔", u"1001", true}};
  // The listing's own order wins over the ids' order: 1002 stays before 1001. The second nope adds
  // nothing, so three listed books become five entries.
  ChooseBooks(listing, {u"1001", u"nope", u"1002", u"nope", u"other"});
  ASSERT_EQ(listing.size(), 5u);
  std::vector<std::u16string> checked;
  for (const BookEntry& entry : listing) {
    if (entry.checked) checked.push_back(entry.name + u"|" + entry.id);
  }
  EXPECT_EQ(checked, (std::vector<std::u16string>{u"北巷来信|1002", u"雾港灯塔|1001", u"nope|nope",
                                                  u"other|other"}));
}

}  // namespace
}  // namespace orvell::app
