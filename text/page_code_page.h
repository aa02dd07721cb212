// Which code page a book's downloaded pages are written in.
//
// The run has a code page (the command line's --codepage, else the user's
// locale), but a library downloaded on a Simplified-Chinese system is GBK
// whatever the locale of the machine that imports it. So each book's pages
// decide first:
//  1. what the pages declare (<meta ... charset=...>): gb2312, gbk, gb18030
//     and x-gbk stand for 936; big5, big5-hkscs and x-big5 for 950; other
//     charsets are no evidence. A declaration counts only where the page's
//     bytes agree with it: they decode without an undefined character, and
//     the charset detector does not take them for the other of the two;
//  2. where no declaration decides (none, or as many for each), the charset
//     detector (charset_detect.h) on the pages, GBK against Big5;
//  3. where neither decides, the run's code page.
// Only a few pages of a book are looked at (kPagesSampled).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvell::text {

// How many pages of a book CodePageOfPages is given at most.
inline constexpr std::size_t kPagesSampled = 4;

// The code page a page declares in its head: 936, 950, or 0 for none of
// them; `name` receives the declared charset as written (lower-cased).
int DeclaredCodePage(std::string_view page, std::string* name = nullptr);

// What the pages decide.
struct PagesCodePage {
  int code_page = 0;      // 936 or 950; 0 when the pages leave it to the run
  std::u16string reason;  // in a few words, as the log line gives it
};

// The decision above over the bytes of a few pages of one book.
PagesCodePage CodePageOfPages(const std::vector<std::string>& pages);

}  // namespace orvell::text
