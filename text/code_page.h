// Code-page conversion between the program's UTF-16 text and the byte strings
// of files: the ANSI code page setting, conversions for any code page ICU
// knows (936 and 950 with Microsoft's tables), and the simplified/traditional
// Chinese mapping between GBK and Big5 bytes.
//
// The ANSI code page. Windows has a system-wide "ANSI code page" in which
// every unmarked byte-string text is read and written; this program keeps it
// as a process-wide setting instead, 936 (GBK) unless changed with
// SetAnsiCodePage (the command-line tool offers it as an option). The thread
// locale that the charset probe consults follows from it: 936 is Chinese
// (PRC), 950 is Chinese (Taiwan), any other code page is not Chinese.
//
// Converters. 936 and 950 use ICU's "windows-936-2000" and "windows-950-2000"
// tables, which are Microsoft's code pages (0x80 is the euro sign in 936).
// 65001 is UTF-8. Any other number n is opened as "windows-n", then "cpn",
// then "ibm-n". Open converters are cached per thread, so conversions may run
// on any thread without a lock.
//
// Encoding: a character that the code page lacks (and a lone surrogate)
// becomes "?", the default character. Decoding: a byte sequence the code page
// does not define becomes U+FFFD (ICU's substitution), so decoding never
// fails. UTF-8 follows the same rules: lone surrogates are written as U+FFFD
// and invalid input bytes are read as U+FFFD.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace orvell::text {

inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageBig5 = 950;
inline constexpr int kCodePageUtf8 = 65001;
// 0 stands for "the ANSI code page" wherever a code page is taken.
inline constexpr int kCodePageAnsi = 0;

// Raised for a code page number that no converter stands behind.
class CodePageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The process-wide ANSI code page (936 until changed). Setting an unknown code
// page throws CodePageError and keeps the old one. Safe from any thread; a
// conversion that already runs finishes with the old value.
void SetAnsiCodePage(int code_page);
int AnsiCodePage();

// The thread locale derived from the ANSI code page, as Windows language
// identifiers: primary language 4 is Chinese, with sub-language 2 (PRC) for
// 936 and 1 (Taiwan) for 950; {0, 0} for every other code page.
struct LocaleLanguage {
  int primary;
  int sub;
};
inline constexpr int kLangChinese = 4;
inline constexpr int kSubLangChineseTaiwan = 1;
inline constexpr int kSubLangChinesePrc = 2;
inline constexpr int kSubLangChineseHongKong = 3;
inline constexpr int kSubLangChineseSingapore = 4;
LocaleLanguage ThreadLocale();

// Whole-string conversions: every byte or unit is converted, NULs included.
// `code_page` 0 means the ANSI code page. Throw CodePageError only for a code
// page without a converter.
std::u16string DecodeCodePage(std::string_view bytes, int code_page);
std::string EncodeCodePage(std::u16string_view text, int code_page);
// DecodeCodePage into `buffer`, which a caller keeps from text to text: the
// text is returned as a view of it, valid until the buffer changes. With a
// table the buffer only grows (what it holds past the text is left as it
// is), so a kept buffer costs no allocation and no clearing.
std::u16string_view DecodeCodePageInto(std::string_view bytes, int code_page,
                                       std::u16string& buffer);

// Decoding takes a table for every code page of one- and two-byte
// characters (936, 950, the single-byte ones): built once per process from
// ICU's own results for every byte and every pair of bytes, it gives what
// ICU gives, byte for byte, in one pass. Other code pages (more than two
// bytes to a character) go to ICU. These two are for the tests and
// benchmarks that hold the table to ICU:
//   DecodeCodePageWithIcu  DecodeCodePage through ICU alone;
//   HasDecodeTable         whether DecodeCodePage uses a table (builds it;
//                          throws CodePageError for an unknown code page).
std::u16string DecodeCodePageWithIcu(std::string_view bytes, int code_page);
bool HasDecodeTable(int code_page);

// The C-string forms used by detection: the input ends at its first NUL (the
// NUL and everything after it are not converted). Otherwise as above.
std::u16string AnsiToWide(std::string_view bytes, int code_page);
std::string WideToAnsi(std::u16string_view text, int code_page);

// GBK bytes -> Big5 bytes: decoded as 936, mapped to traditional characters,
// encoded as 950. Big5 bytes -> GBK bytes: decoded as 950, encoded as 936,
// then mapped to simplified characters within 936. The mapping is ICU's
// "Hans-Hant" / "Hant-Hans" transliteration. Characters the target code page
// lacks become "?".
std::string GbkToBig5(std::string_view gbk);
std::string Big5ToGbk(std::string_view big5);

}  // namespace orvell::text
