// HtmlToText and the chapter step of the conversion on realistic chapter
// pages of about 5 KB and 50 KB (UTF-8 size), reported in bytes per second
// of the page's UTF-8 form.
//
//   extract_bench --write-pages=DIR   writes the two pages as UTF-8 files
//                                     (chapter-5k.htm, chapter-50k.htm) so
//                                     other converters can be timed on them.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "base/unicode.h"
#include "extract/html_to_text.h"
#include "extract/pattern.h"

namespace {

using orvell::extract::ExtractByPattern;
using orvell::extract::HtmlToText;
using orvell::extract::kCaptureToken;
using orvell::extract::kSeparator;
using orvell::extract::kSkipToken;
using orvell::extract::RegexReplace;

// A chapter page as the source reader downloads them: head with title and
// script, navigation, the content between its marker comments (paragraphs
// indented by ideographic spaces, entities, numeric references, pictures,
// double line breaks, an inline advertisement script), footer.
std::u16string MakeChapterPage(size_t targetUtf8Bytes) {
  static const char16_t kHanzi[] =
      u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动"
      u"同工也能下过子说产种面而方后多定行学法所民得经十三之进着等部度家电力里如水化高自"
      u"二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其些然前外天政四日";
  static const char16_t kPunct[] = u"，。“”？！";
  std::mt19937 rng(20240515);
  auto pick = [&](const char16_t* set, size_t n) { return set[rng() % n]; };

  std::u16string head =
      u"<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; "
      u"charset=gb2312\">\r\n"
      u"<title>第一章 雾起_雾港灯塔_示例书站</title>\r\n"
      u"<script type=\"text/javascript\">var bookid=\"1001\";var chapterid=\"101\";</script>\r\n"
      u"<link rel=\"stylesheet\" href=\"style.css\">\r\n</head>\r\n<body>\r\n"
      u"<div class=\"nav\"><a href=\"list.htm\">返回目录</a> | <a "
      u"href=\"100.htm\">上一页</a></div>\r\n"
      u"<h1>第一章 雾起</h1>\r\n<!--BookContent Start-->\r\n";
  std::u16string tail =
      u"<!--BookContent End-->\r\n<div class=\"nav\"><a href=\"list.htm\">目录</a> | "
      u"下一页</div>\r\n"
      u"<script type=\"text/javascript\">ShowFooter();</script>\r\n</body>\r\n</html>\r\n";
  std::u16string body;
  int paragraph = 0;
  while (orvell::ToUtf8(head + body + tail).size() < targetUtf8Bytes) {
    std::u16string p = u"<p>\u3000\u3000";
    const int sentences = 2 + static_cast<int>(rng() % 4);
    for (int s = 0; s < sentences; ++s) {
      const int len = 8 + static_cast<int>(rng() % 20);
      for (int k = 0; k < len; ++k) p += pick(kHanzi, std::size(kHanzi) - 1);
      if (rng() % 7 == 0) p += u"&nbsp;";
      if (rng() % 11 == 0) p += u"&#20320;";
      if (rng() % 13 == 0) p += u"&ldquo;";
      p += pick(kPunct, std::size(kPunct) - 1);
    }
    p += u"</p>\r\n";
    ++paragraph;
    if (paragraph % 9 == 0) p += u"<br><br>\r\n\u3000\u3000";
    if (paragraph % 17 == 0)
      p += u"<p><img src=\"pic" + orvell::FromUtf8(std::to_string(paragraph)) +
           u".jpg\" border=0></p>\r\n";
    if (paragraph % 23 == 0) p += u"<script language=\"javascript\">ShowAd(3);</script>\r\n";
    body += p;
  }
  return head + body + tail;
}

const std::u16string& Page(int kb) {
  static const std::u16string small = MakeChapterPage(5 * 1024);
  static const std::u16string large = MakeChapterPage(50 * 1024);
  return kb == 5 ? small : large;
}

void BM_HtmlToText(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(HtmlToText(page, orvell::extract::BlankLineMode::DropBlankLines));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(orvell::ToUtf8(page).size()));
}

// The two regular-expression passes of the chapter step on their own: the
// content cut out of the page, and the picture tags rewritten in it (one
// "-" run removal as well, as the conversion does).
void BM_ExtractByPattern(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state)
    benchmark::DoNotOptimize(ExtractByPattern(page,
                                              u"<!--BookContent Start-->(*)<!--BookContent End-->",
                                              kSeparator, kSkipToken, kCaptureToken, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(orvell::ToUtf8(page).size()));
}

void BM_RegexReplace(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::u16string text =
        RegexReplace(page, u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is", u"[img=$1]$1[/img]");
    benchmark::DoNotOptimize(RegexReplace(text, u"/-\\S+/is", u""));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(orvell::ToUtf8(page).size()));
}

void BM_ChapterStep(benchmark::State& state) {
  const std::u16string& page = Page(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::u16string content =
        ExtractByPattern(page, u"<!--BookContent Start-->(*)<!--BookContent End-->", kSeparator,
                         kSkipToken, kCaptureToken, false);
    content = RegexReplace(content, u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is", u"[img=$1]$1[/img]");
    benchmark::DoNotOptimize(HtmlToText(content, orvell::extract::BlankLineMode::DropBlankLines));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(orvell::ToUtf8(page).size()));
}

// Pages built to be slow for the markup passes: one element or attribute of
// 250,000 characters before ordinary markup, a tag whose quotes the tag
// pattern can split in exponentially many ways before it finds that its ">"
// cannot be reached (over the engine's match limit) followed by ordinary
// markup, and a page of 1000 such tags.
std::u16string ExponentialTag() {
  std::u16string tag = u"<b";
  for (int i = 0; i < 30; ++i) tag += u"\"''";
  return tag + u"' x>";
}

const std::u16string& PathologicalPage(int which) {
  static const std::u16string longText(250000, u'x');
  static const std::u16string pages[] = {
      u"<script>" + longText + u"</script>text",
      u"<option>" + longText + u"<script>var a = 1;</script>end",
      u"<header>" + longText + u"</header><script>var a = 1;</script>end",
      u"<div title='" + longText + u"'><p>one</p><p>two</p><p>three</p>",
      ExponentialTag() + u"<i>y</i><p>z",
      [] {
        std::u16string page;
        for (int i = 0; i < 1000; ++i) page += ExponentialTag() + u"<i>y</i><p>z";
        return page;
      }(),
  };
  return pages[which];
}

void BM_HtmlToTextPathological(benchmark::State& state) {
  static const char* const kNames[] = {"long script",     "unclosed option",
                                       "header element",  "long attribute",
                                       "exponential tag", "1000 exponential tags"};
  const std::u16string& page = PathologicalPage(static_cast<int>(state.range(0)));
  state.SetLabel(kNames[state.range(0)]);
  for (auto _ : state)
    benchmark::DoNotOptimize(HtmlToText(page, orvell::extract::BlankLineMode::DropBlankLines));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(orvell::ToUtf8(page).size()));
}

BENCHMARK(BM_HtmlToText)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HtmlToTextPathological)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractByPattern)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RegexReplace)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ChapterStep)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write-pages=", 14) == 0) {
      const std::string dir = argv[i] + 14;
      for (int kb : {5, 50}) {
        std::ofstream out(dir + "/chapter-" + std::to_string(kb) + "k.htm", std::ios::binary);
        out << orvell::ToUtf8(Page(kb));
      }
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
