/*
 * Builds small HTML pages whose body is Chinese text in a chosen code page and whose meta tag may
 * name a different charset, so that declaration and bytes can agree or conflict. One test reads
 * the declaration alone; the other gives lists of pages to CodePageOfPages and compares the code
 * page and the exact reason.
 */
#include "text/page_code_page.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "text/code_page.h"

namespace orvell::text {
namespace {

// A chapter page as the source reader downloads it, in `code_page`,
// declaring `charset` (none when empty).
std::string Page(int code_page, const std::string& charset) {
  std::string head = "<html>\r\n<head>\r\n";
  if (!charset.empty()) {
    head += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=" + charset + "\">\r\n";
  }
  // Only the body text needs encoding: the markup is ASCII, which has the same bytes in 936 and
  // 950, so the declaration stays findable either way.
  return head + "</head>\r\n<body>" +
         EncodeCodePage(
             u"第一章 雾起　　港口的雾从清晨起就没有散过，灯塔的光在雾里只剩下一团昏黄。"
             u"守灯人说，这样的天气，船是不会来的。",
             code_page) +
         "</body></html>";
}

TEST(PageCodePage, DeclaredCharsetsAndWhatTheyStandFor) {
  const std::pair<std::string, int> cases[] = {
      {"gb2312", 936},     {"GBK", 936},    {"gb18030", 936}, {"x-gbk", 936},    {"big5", 950},
      {"Big5-HKSCS", 950}, {"x-big5", 950}, {"utf-8", 0},     {"iso-8859-1", 0}, {"", 0},
  };
  for (const auto& [charset, code_page] : cases) {
    std::string name;
    // The bytes are 936 even under a big5 declaration, because DeclaredCodePage goes by the
    // charset's name and leaves the comparison with the bytes to CodePageOfPages.
    EXPECT_EQ(DeclaredCodePage(Page(936, charset), &name), code_page) << charset;
    if (!charset.empty()) {
      EXPECT_EQ(FromUtf8(name), AsciiLowerCopy(FromUtf8(charset)));
    }
  }
  // HTML5's short form, quoted; a "charset=" in the text of the page is none.
  EXPECT_EQ(DeclaredCodePage("<head><META charset='big5'></head>"), 950);
  EXPECT_EQ(DeclaredCodePage("<body>charset=gbk</body>"), 0);
}

TEST(PageCodePage, PagesDecideBeforeTheRun) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    int code_page;
    std::u16string reason;
  };
  // Two Big5 pages saying gb2312 lose both declarations to the byte check, which leaves a 0 to 0
  // tie; the detector then decides on the joined pages, hence 950 with the content reason.
  const Case cases[] = {
      {"GBK pages declaring gb2312",
       {Page(936, "gb2312"), Page(936, "gb2312")},
       936,
       u"网页声明 gb2312"},
      {"Big5 pages declaring big5", {Page(950, "big5"), Page(950, "big5")}, 950, u"网页声明 big5"},
      {"GBK pages declaring nothing", {Page(936, ""), Page(936, "")}, 936, u"按网页内容判断为 GBK"},
      {"Big5 pages declaring utf-8", {Page(950, "utf-8")}, 950, u"按网页内容判断为 Big5"},
      {"Big5 pages that say gb2312",
       {Page(950, "gb2312"), Page(950, "gb2312")},
       950,
       u"按网页内容判断为 Big5"},
      {"ASCII pages declaring nothing", {"<html><body>chapter one</body></html>"}, 0, u""},
      {"no page", {}, 0, u""},
  };
  for (const Case& c : cases) {
    const PagesCodePage decided = CodePageOfPages(c.pages);
    EXPECT_EQ(decided.code_page, c.code_page) << c.name;
    EXPECT_EQ(decided.reason, c.reason) << c.name;
  }
}

}  // namespace
}  // namespace orvell::text
