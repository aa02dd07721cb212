// The import's text path, page by page, against digests of what it gave
// before it was made faster: every page of the sample library, every page of
// the benchmark library (bench/generate_library.sh) and the fuzz seeds of the
// text functions go through the steps of a chapter (load in the ANSI code
// page, cut out the content, picture markers, HTML to text, save as UTF-8)
// and a few neighbours (the description, the other blank-line modes, the
// ANSI bytes), and every result must hash to the value recorded in
// testdata/text_path/ from the code before the change, byte for byte.
//
// ORVELL_WRITE_GOLDEN=1 writes the digest files instead of comparing (run it
// only on code whose results are known good). ORVELL_BENCH_WORK names the
// benchmark's work folder (default /tmp/orvell-import-bench); the library is
// generated there when it is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/test_scratch_dir.h"
#include "base/unicode.h"
#include "extract/html_to_text.h"
#include "extract/identifiers.h"
#include "extract/pattern.h"
#include "text/code_page.h"
#include "text/text_file.h"

namespace orvell::text {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kContentPattern[] = u"<!--BookContent Start-->(*)<!--BookContent End-->";
constexpr char16_t kDescPattern[] = u"【内容简介】(*)</tr>";
constexpr char16_t kImgPattern[] = u"/<img[^>]*?src=\"([^\"]*?)\"[^>]*?>/is";
constexpr char16_t kImgMarker[] = u"[img=$1]$1[/img]";
constexpr char16_t kTitlePattern[] = u"<title>(*)</title>";

// The MD5 of bytes, in hex. Md5Hex hashes the UTF-8 form of its text, so
// each byte goes in as the code unit of the same value, which keeps bytes
// apart from each other.
std::string Digest(std::string_view bytes) {
  std::u16string units(bytes.begin(), bytes.end());
  for (char16_t& c : units) c = static_cast<unsigned char>(c);
  return ToUtf8(extract::Md5Hex(units));
}

// The MD5 of text's UTF-16LE units, so lone surrogates count as they are.
std::string Digest(const std::u16string& text) {
  std::string bytes;
  bytes.reserve(2 * text.size());
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return Digest(std::string_view(bytes));
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::u16string Extract(const std::u16string& text, const char16_t* pattern, bool whole) {
  return extract::ExtractByPattern(text, pattern, extract::kSeparator, extract::kSkipToken,
                                   extract::kCaptureToken, whole);
}

// One page through the text path; the digests of its results, in a line.
class PagePath {
 public:
  PagePath() : saved_(scratch_.path() / "chapter.txt") {}

  std::string Line(const fs::path& page) {
    const std::u16string text = LoadTextFile(TextFromPath(page), TextEncoding::Ansi);
    const std::u16string content = Extract(text, kContentPattern, false);
    const std::u16string marked = extract::RegexReplace(content, kImgPattern, kImgMarker);
    const std::u16string plain =
        extract::HtmlToText(marked, extract::BlankLineMode::DropBlankLines);
    SaveTextFile(TextFromPath(saved_), plain, false, TextEncoding::Utf8);
    const std::string saved_bytes = ReadBytes(saved_);
    const std::u16string description = extract::HtmlToText(Extract(text, kDescPattern, false),
                                                           extract::BlankLineMode::DropBlankLines);
    std::string line;
    for (const std::string& d :
         {Digest(text), Digest(content), Digest(marked), Digest(plain),
          Digest(std::string_view(saved_bytes)), Digest(description),
          Digest(extract::HtmlToText(text, extract::BlankLineMode::KeepLines)),
          Digest(extract::HtmlToText(text, extract::BlankLineMode::TrimLineSpaces)),
          Digest(Extract(text, kTitlePattern, true)),
          Digest(std::string_view(EncodeCodePage(plain, kCodePageAnsi)))}) {
      line += ' ';
      line += d.substr(0, 12);  // 48 bits per result tells any change
    }
    return line;
  }

 private:
  ScratchDir scratch_{"orvell-golden"};
  fs::path saved_;
};

// Every regular file under `folder` whose name ends in `suffix` ("" for
// all), by relative path in byte order.
std::vector<fs::path> FilesUnder(const fs::path& folder, const std::string& suffix) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name.size() >= suffix.size() && name.ends_with(suffix)) {
      files.push_back(fs::relative(entry.path(), folder));
    }
  }
  std::sort(files.begin(), files.end(),
            [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return files;
}

using Golden = std::map<std::string, std::string>;  // key -> digests

fs::path GoldenPath(const std::string& name) {
  return fs::path(ORVELL_TESTDATA_DIR) / "text_path" / (name + ".golden");
}

bool Writing() {
  const char* write = std::getenv("ORVELL_WRITE_GOLDEN");
  return write != nullptr && std::string(write) == "1";
}

// Writes `lines` as the golden file `name`, or compares them with it.
void CheckOrWrite(const std::string& name, const Golden& lines) {
  const fs::path path = GoldenPath(name);
  if (Writing()) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    for (const auto& [key, digests] : lines) out << key << digests << '\n';
    ASSERT_TRUE(out.good()) << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in.is_open()) << "missing " << path;
  Golden expected;
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    expected[line.substr(0, space)] = line.substr(space);
  }
  ASSERT_EQ(expected.size(), lines.size()) << "number of pages in " << path;
  int differences = 0;
  for (const auto& [key, digests] : lines) {
    auto found = expected.find(key);
    if (found == expected.end()) {
      ADD_FAILURE() << key << " is not in " << path;
    } else if (found->second != digests && ++differences <= 10) {
      ADD_FAILURE() << key << ": results differ\n  before:" << found->second
                    << "\n  now:   " << digests;
    }
  }
  EXPECT_EQ(differences, 0) << "pages whose results differ from " << path;
}

// One line per file under `folder` ending in `suffix`, keyed by its path.
Golden PageLines(const fs::path& folder, const std::string& suffix) {
  PagePath path;
  Golden lines;
  for (const fs::path& file : FilesUnder(folder, suffix)) {
    lines[file.generic_string()] = path.Line(folder / file);
  }
  return lines;
}

TEST(TextPathGolden, SampleLibraryPagesGiveTheSameResults) {
  const Golden lines = PageLines(fs::path(ORVELL_EXAMPLES_DIR) / "sample-library" / "chm", ".htm");
  ASSERT_EQ(lines.size(), 20u);
  CheckOrWrite("sample-library", lines);
}

TEST(TextPathGolden, FuzzSeedsGiveTheSameResults) {
  Golden lines;
  for (const char* corpus :
       {"html_to_text", "pattern", "regex_replace", "charset_detect", "text_file_reader"}) {
    const fs::path folder = fs::path(ORVELL_FUZZ_CORPUS_DIR) / corpus;
    for (const auto& [file, digests] : PageLines(folder, "")) {
      lines[std::string(corpus) + "/" + file] = digests;
    }
  }
  ASSERT_GE(lines.size(), 20u);
  CheckOrWrite("fuzz-seeds", lines);
}

// 60,000 chapter pages and 300 list pages: one line per book, the digest of
// its pages' lines, so that the file stays small.
TEST(TextPathGolden, BenchmarkLibraryPagesGiveTheSameResults) {
#ifdef ORVELL_SANITIZED
  GTEST_SKIP() << "the plain build compares every page of the benchmark library";
#endif
  const char* work = std::getenv("ORVELL_BENCH_WORK");
  const fs::path source = fs::path(work ? work : "/tmp/orvell-import-bench") / "source";
  const std::string generate =
      std::string("'") + ORVELL_BENCH_DIR + "/generate_library.sh' '" + source.string() + "'";
  ASSERT_EQ(std::system(generate.c_str()), 0) << generate;
  PagePath path;
  Golden books;
  size_t pages = 0;
  for (const auto& book : fs::directory_iterator(source / "chm")) {
    std::string joined;
    for (const fs::path& file : FilesUnder(book.path(), ".htm")) {
      joined += file.generic_string() + path.Line(book.path() / file) + "\n";
      ++pages;
    }
    books[book.path().filename().string()] = " " + Digest(std::string_view(joined));
  }
  ASSERT_EQ(books.size(), 300u);
  ASSERT_EQ(pages, 300u * 201u);
  CheckOrWrite("bench-library", books);
}

}  // namespace
}  // namespace orvell::text
