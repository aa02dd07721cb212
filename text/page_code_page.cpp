#include "text/page_code_page.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "base/unicode.h"
#include "text/charset_detect.h"
#include "text/code_page.h"

namespace orvell::text {

namespace {

// The declaration is looked for in the page's head: its first bytes.
constexpr std::size_t kHeadBytes = 4096;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int CodePageOfCharset(std::string_view name) {
  for (const char* gbk : {"gb2312", "gbk", "gb18030", "x-gbk"}) {
    if (name == gbk) return 936;
  }
  for (const char* big5 : {"big5", "big5-hkscs", "x-big5"}) {
    if (name == big5) return 950;
  }
  return 0;
}

// What the charset detector makes of the bytes, as a code page: 936, 950,
// or 0 when it names neither.
int DetectedCodePage(std::string_view bytes) {
  switch (DetectBufferCharset(bytes, /*allow_probe=*/false)) {
    case CharsetGuess::Gbk:
      return 936;
    case CharsetGuess::Big5:
      return 950;
    default:
      return 0;
  }
}

// True when the page's bytes agree with `code_page`: no undefined character
// in them, and the detector does not take them for the other code page.
bool BytesAgree(std::string_view bytes, int code_page) {
  if (DecodeCodePage(bytes, code_page).find(u'\uFFFD') != std::u16string::npos) return false;
  const int detected = DetectedCodePage(bytes);
  return detected == 0 || detected == code_page;
}

}  // namespace

int DeclaredCodePage(std::string_view page, std::string* name) {
  std::string head(page.substr(0, kHeadBytes));
  std::transform(head.begin(), head.end(), head.begin(), LowerAscii);
  for (std::size_t meta = head.find("<meta"); meta != std::string::npos;
       meta = head.find("<meta", meta + 1)) {
    const std::size_t end = head.find('>', meta);
    const std::string_view tag(head.data() + meta,
                               (end == std::string::npos ? head.size() : end) - meta);
    std::size_t at = tag.find("charset");
    if (at == std::string_view::npos) continue;
    at += 7;
    while (at < tag.size() &&
           (tag[at] == ' ' || tag[at] == '=' || tag[at] == '"' || tag[at] == '\'')) {
      ++at;
    }
    std::size_t stop = at;
    while (stop < tag.size() && (std::isalnum(static_cast<unsigned char>(tag[stop])) ||
                                 tag[stop] == '-' || tag[stop] == '_')) {
      ++stop;
    }
    const std::string_view charset = tag.substr(at, stop - at);
    if (charset.empty()) continue;
    if (name != nullptr) *name = std::string(charset);
    return CodePageOfCharset(charset);
  }
  return 0;
}

PagesCodePage CodePageOfPages(const std::vector<std::string>& pages) {
  int declared[2] = {0, 0};  // pages whose declaration of 936, 950 counts
  std::string names[2];      // the first such declaration's charset
  std::string all;
  for (const std::string& page : pages) {
    std::string name;
    const int code_page = DeclaredCodePage(page, &name);
    if (code_page != 0 && BytesAgree(page, code_page)) {
      const int i = code_page == 936 ? 0 : 1;
      if (declared[i]++ == 0) names[i] = name;
    }
    all += page;
  }
  PagesCodePage result;
  if (declared[0] != declared[1]) {
    const int i = declared[0] > declared[1] ? 0 : 1;
    result.code_page = i == 0 ? 936 : 950;
    result.reason = u"网页声明 " + FromUtf8(names[i]);
    return result;
  }
  result.code_page = DetectedCodePage(all);
  if (result.code_page != 0) {
    result.reason = result.code_page == 936 ? u"按网页内容判断为 GBK" : u"按网页内容判断为 Big5";
  }
  return result;
}

}  // namespace orvell::text
