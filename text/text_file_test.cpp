#include "text/text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>

#include "base/test_scratch_dir.h"
#include "base/unicode.h"
#include "platform/regular_file.h"
#include "text/code_page.h"
#include "text/test_support.h"

namespace orvell::text {
namespace {

namespace fs = std::filesystem;

const std::u16string kPageText =
    u"<html><head><title>第一章 雨夜</title></head>\r\n<body>\r\n"
    u"<!--BookContent Start-->　　天色已晚，雨还在下。<br>　　他推开门，看见桌上放着一封信。"
    u"<!--BookContent End-->\r\n</body></html>\r\n";
const std::u16string kChapterText = u"第二章 信\r\n　　信上只有一行字。\r\n";

// "dddddddddd/" `count` times: a long path whose names are all short.
std::string RepeatedFolders(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "dddddddddd/";
  return out;
}

std::u16string Fixture(const char* name) {
  return TextFromPath(fs::path(ORVELL_TESTDATA_DIR) / "text" / name);
}

class TextFileTest : public ::testing::Test {
 protected:
  std::u16string Path(const std::string& name) const { return TextFromPath(FDir / name); }

  std::string Bytes(const std::string& name) const {
    std::ifstream in(FDir / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(FDir / name, std::ios::binary) << bytes;
  }

  ScratchDir FScratch{"orvell-text"};
  const fs::path& FDir = FScratch.path();
};

TEST_F(TextFileTest, GbkPageLoadsWithTheAnsiSelectorOnly) {
  EXPECT_EQ(LoadTextFile(Fixture("gbk-page-no-mark.htm"), kSelectorAnsi), kPageText);
  // Not valid UTF-8: the whole text is empty.
  EXPECT_EQ(LoadTextFile(Fixture("gbk-page-no-mark.htm"), kSelectorUtf8), u"");
}

// A file the caller opened itself decodes as the load by name does; what
// counts as missing gives false, and a failed open raises.
TEST_F(TextFileTest, OpenFileLoadsLikeTheNamedFile) {
  const struct {
    const char* fixture;
    int selector;
    std::u16string text;
  } cases[] = {
      {"gbk-page-no-mark.htm", kSelectorAnsi, kPageText},
      {"gbk-page-no-mark.htm", kSelectorUtf8, u""},
      {"utf8-with-mark.txt", kSelectorUtf8, kChapterText},
  };
  for (const auto& c : cases) {
    RegularFile file(PathFromText(Fixture(c.fixture)), RegularFile::Links::Refuse);
    std::u16string text = u"stale";
    EXPECT_TRUE(LoadTextFileIfPresent(file, c.selector, text)) << c.fixture;
    EXPECT_EQ(text, c.text) << c.fixture << " " << c.selector;
    EXPECT_EQ(LoadTextFile(Fixture(c.fixture), c.selector), c.text) << c.fixture;
    // The view of the thread's buffer, after a longer text went through it.
    RegularFile again(PathFromText(Fixture(c.fixture)), RegularFile::Links::Refuse);
    std::u16string_view view = u"stale";
    EXPECT_TRUE(ViewTextFileIfPresent(again, c.selector, view)) << c.fixture;
    EXPECT_EQ(view, c.text) << c.fixture << " " << c.selector;
  }
  Write("crlf.txt", std::string("a\r\nb\0c", 6));
  fs::create_symlink("crlf.txt", FDir / "link.txt");
  std::u16string text;
  RegularFile file(FDir / "crlf.txt");
  EXPECT_TRUE(LoadTextFileIfPresent(file, kSelectorRecognise, text));
  EXPECT_EQ(text, u"a\nb");

  RegularFile folder(FDir);
  text = u"stale";
  EXPECT_FALSE(LoadTextFileIfPresent(folder, kSelectorAnsi, text));
  EXPECT_EQ(text, u"");
  std::u16string_view view = u"stale";
  EXPECT_FALSE(ViewTextFileIfPresent(folder, kSelectorAnsi, view));
  EXPECT_EQ(view, u"");
  RegularFile link(FDir / "link.txt", RegularFile::Links::Refuse);
  try {
    LoadTextFileIfPresent(link, kSelectorAnsi, text);
    ADD_FAILURE() << "an unresolved link was read";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("link.txt"), std::string::npos) << e.what();
  }
}

TEST_F(TextFileTest, Utf8MarkIsSkippedOnlyByTheUtf8Selector) {
  EXPECT_EQ(LoadTextFile(Fixture("utf8-with-mark.txt"), kSelectorUtf8), kChapterText);
  EXPECT_EQ(LoadTextFile(Fixture("utf8-with-mark.txt"), 7), kChapterText);
  const std::u16string asAnsi = LoadTextFile(Fixture("utf8-with-mark.txt"), kSelectorAnsi);
  // EF BB read as GBK is 锘; the mark is not skipped.
  ASSERT_FALSE(asAnsi.empty());
  EXPECT_EQ(asAnsi[0], u'锘');
  EXPECT_NE(asAnsi.find(u'\r'), std::u16string::npos);
}

TEST_F(TextFileTest, MissingFileGivesEmptyTextExceptForTheRecognisingLoad) {
  for (int selector : {0, 1, 2}) {
    EXPECT_EQ(LoadTextFile(Path("missing.txt"), selector), u"") << selector;
  }
  EXPECT_EQ(LoadTextFile(TextFromPath(FDir), kSelectorAnsi), u"");  // a folder is no file
  EXPECT_THROW(LoadTextFile(Path("missing.txt"), kSelectorRecognise), EInOutError);
  EXPECT_THROW(LoadTextFile(TextFromPath(FDir), kSelectorRecognise), EInOutError);
  EXPECT_EQ(LoadTextFile(std::u16string(u"a\0b", 3), kSelectorAnsi), u"");
}

// What is not a regular file counts as missing and is never read: a FIFO
// with no writer would block the open for good, so these loads run in a
// child process that an alarm ends if it hangs.
TEST_F(TextFileTest, OnlyRegularFilesAreLoaded) {
  fs::create_directory(FDir / "folder.htm");
  ASSERT_EQ(::mkfifo((FDir / "fifo.htm").c_str(), 0666), 0);
  fs::create_symlink("fifo.htm", FDir / "fifo-link.htm");
  Write("empty.htm", "");
  for (const char* name : {"folder.htm", "fifo.htm", "fifo-link.htm", "missing.htm"}) {
    const std::u16string path = Path(name);
    EXPECT_EXIT(
        {
          ::alarm(20);
          std::u16string text = u"stale";
          bool ok = !LoadTextFileIfPresent(path, kSelectorAnsi, text) && text.empty();
          ok = ok && LoadTextFile(path, kSelectorAnsi).empty() &&
               LoadTextFile(path, kSelectorUtf8).empty() &&
               !LoadTextFileIfPresent(path, kSelectorRecognise, text);
          try {
            LoadTextFile(path, kSelectorRecognise);
            ok = false;
          } catch (const EInOutError&) {
          }
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << name;
  }
  // A regular file, even an empty one, is there.
  std::u16string text = u"stale";
  EXPECT_TRUE(LoadTextFileIfPresent(Path("empty.htm"), kSelectorAnsi, text));
  EXPECT_EQ(text, u"");
  Write("page.htm", "page");
  EXPECT_TRUE(LoadTextFileIfPresent(Path("page.htm"), kSelectorAnsi, text));
  EXPECT_EQ(text, u"page");
}

TEST_F(TextFileTest, Utf16LoadSkipsItsMarkAndDropsAnOddByte) {
  Write("le.txt", std::string("\xFF\xFE"
                              "a\0\x2D\x4E"
                              "b",
                              7));
  EXPECT_EQ(LoadTextFile(Path("le.txt"), kSelectorUtf16LE), u"a中");
  Write("le-no-mark.txt", std::string("a\0b\0", 4));
  EXPECT_EQ(LoadTextFile(Path("le-no-mark.txt"), kSelectorUtf16LE), u"ab");
}

TEST_F(TextFileTest, ReadStreamTextReadsFromTheStartWhateverThePosition) {
  std::istringstream stream(
      "\xEF\xBB\xBF"
      "abc");
  stream.seekg(4);
  EXPECT_EQ(ReadStreamText(stream, TTextEncoding::Utf8), u"abc");
  std::istringstream invalid("ab\xC3");
  EXPECT_EQ(ReadStreamText(invalid, TTextEncoding::Utf8), u"");
  std::istringstream ansi(std::string("\xD6\xD0\0\xCE\xC4", 5));
  EXPECT_EQ(ReadStreamText(ansi, TTextEncoding::Ansi), std::u16string(u"中\0文", 3));
}

struct SaveCase {
  const char* name;
  std::u16string text;
  bool append;
  int selector;
  std::string bytes;
};

TEST_F(TextFileTest, SavedBytes) {
  const std::u16string lines = u"ab\r\ncd";
  const SaveCase cases[] = {
      {"utf-8 overwrite", lines, false, 0,
       "\xEF\xBB\xBF"
       "ab\r\ncd"},
      {"other selectors are utf-8", lines, false, 9,
       "\xEF\xBB\xBF"
       "ab\r\ncd"},
      {"selector -1 saves utf-8", lines, false, -1,
       "\xEF\xBB\xBF"
       "ab\r\ncd"},
      {"ansi overwrite adds cr lf", lines, false, 1, "ab\r\ncd\r\n"},
      {"utf-16 overwrite", lines, false, 2,
       std::string("\xFF\xFE"
                   "a\0b\0\r\0\n\0c\0d\0\r\0\n\0",
                   18)},
      {"utf-8 append", lines, true, 0, "ab\r\ncd"},
      {"ansi append", lines, true, 1, "ab\r\ncd"},
      {"utf-16 append", lines, true, 2, std::string("a\0b\0\r\0\n\0c\0d\0", 12)},
      {"empty utf-8", u"", false, 0, "\xEF\xBB\xBF"},
      {"empty ansi", u"", false, 1, ""},
      {"empty utf-16", u"", false, 2, "\xFF\xFE"},
      {"gbk overwrite", u"中文", false, 1, "\xD6\xD0\xCE\xC4\r\n"},
      {"ansi append ends at a nul", std::u16string(u"ab\0cd", 5), true, 1, "ab"},
      {"ansi overwrite keeps a nul", std::u16string(u"ab\0cd", 5), false, 1,
       std::string("ab\0cd\r\n", 7)},
      {"ansi lacks hangul", u"a가b", false, 1, "a?b\r\n"},
  };
  int n = 0;
  for (const SaveCase& c : cases) {
    const std::string name = "case" + std::to_string(n++) + ".txt";
    EXPECT_TRUE(SaveTextFile(Path(name), c.text, c.append, c.selector)) << c.name;
    EXPECT_EQ(Bytes(name), c.bytes) << c.name;
  }
}

TEST_F(TextFileTest, OverwriteReplacesAndAppendAdds) {
  ASSERT_TRUE(SaveTextFile(Path("f.txt"), u"first version, longer", false, 0));
  ASSERT_TRUE(SaveTextFile(Path("f.txt"), u"ab", false, 0));
  EXPECT_EQ(Bytes("f.txt"),
            "\xEF\xBB\xBF"
            "ab");
  ASSERT_TRUE(SaveTextFile(Path("f.txt"), u"中", true, 0));
  EXPECT_EQ(Bytes("f.txt"),
            "\xEF\xBB\xBF"
            "ab\xE4\xB8\xAD");
  EXPECT_EQ(LoadTextFile(Path("f.txt"), 0), u"ab中");
}

TEST_F(TextFileTest, Utf8SaveKeepsCharactersTheAnsiCodePageLacks) {
  // Hangul, a Latin letter with a mark outside GBK, and a character outside
  // the BMP: none of them is in code page 936.
  const std::u16string text = u"第三章 가나 Ǹ 😀\r\n完";
  ASSERT_TRUE(SaveTextFile(Path("chapter.txt"), text, false, 0));
  EXPECT_EQ(Bytes("chapter.txt"), "\xEF\xBB\xBF" + ToUtf8(text));
  EXPECT_EQ(LoadTextFile(Path("chapter.txt"), 0), text);
}

TEST_F(TextFileTest, SaveCreatesMissingFolders) {
  const fs::path nested = FDir / "book" / "0123456789abcdef" / "1-第一章.txt";
  ASSERT_TRUE(SaveTextFile(TextFromPath(nested), kChapterText, false, 0));
  EXPECT_EQ(LoadTextFile(TextFromPath(nested), 0), kChapterText);
  // Appending to a file in a folder that is not there yet makes it as well.
  const fs::path appended = FDir / "new" / "log.txt";
  ASSERT_TRUE(SaveTextFile(TextFromPath(appended), u"x", true, 1));
  EXPECT_EQ(Bytes("new/log.txt"), "x");
}

// On Linux "\" is a character of a name: loading and saving name the same
// file as every other step, never the one "\" as a separator would lead to.
TEST_F(TextFileTest, BackslashIsPartOfTheName) {
  fs::create_directories(FDir / "src\\lib");
  fs::create_directories(FDir / "src/lib");
  Write("src\\lib/page.htm", "real page");
  Write("src/lib/page.htm", "decoy page");
  EXPECT_EQ(LoadTextFile(Path("src\\lib/page.htm"), kSelectorAnsi), u"real page");
  EXPECT_EQ(LoadTextFile(Path("src\\lib/page.htm"), kSelectorRecognise), u"real page");
  Write("src\\lib/only-here.htm", "here");
  EXPECT_EQ(LoadTextFile(Path("src\\lib/only-here.htm"), kSelectorUtf8), u"here");

  ASSERT_TRUE(SaveTextFile(Path("we\\ird") + u"\\sub/x.txt", u"x", false, 1));
  EXPECT_EQ(Bytes("we\\ird\\sub/x.txt"), "x\r\n");
  EXPECT_FALSE(fs::exists(FDir / "we"));
  ASSERT_TRUE(SaveTextFile(Path("win\\name.txt"), u"y", false, 1));
  EXPECT_EQ(Bytes("win\\name.txt"), "y\r\n");
  EXPECT_FALSE(fs::exists(FDir / "win"));
}

TEST_F(TextFileTest, SaveRefusesBadPaths) {
  struct Case {
    const char* name;
    std::u16string path;
    const char* message;
  } cases[] = {
      {"nul", Path("a") + std::u16string(1, u'\0') + u"b.txt", "Invalid characters in path"},
      {"lone surrogate", Path("a") + std::u16string(1, char16_t(0xD800)) + u".txt",
       "The path format is not supported"},
      {"name of 256 bytes", Path(std::string(252, 'n') + ".txt"), "The specified path is too long"},
      {"full path of 4096 bytes or more", Path(RepeatedFolders(400) + "x.txt"),
       "The specified path is too long"},
      {"folder under a file", Path("plain.txt/inner.txt"), "The specified path was not found"},
  };
  Write("plain.txt", "x");
  for (const Case& c : cases) {
    try {
      SaveTextFile(c.path, u"text", false, 0);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const EPathError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  // A name of exactly 255 bytes is fine.
  EXPECT_TRUE(SaveTextFile(Path(std::string(251, 'n') + ".txt"), u"text", false, 0));
  // A file that cannot be created carries the system's message.
  try {
    SaveTextFile(TextFromPath(FDir), u"text", false, 0);
    ADD_FAILURE() << "writing over a folder succeeded";
  } catch (const EInOutError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos);
  }
  EXPECT_TRUE(FileLock().Idle());  // released on the failure paths
}

TEST_F(TextFileTest, SavesOfDifferentFilesDoNotWaitForEachOther) {
  // A save of a.txt in progress, as SaveTextFile holds it: by its absolute
  // path, whatever form of the name the other saves use.
  const std::string a = (FDir / "a.txt").lexically_normal().string();
  std::future<void> same, other;
  {
    TFileSaveHold saving(FileLock(), a);
    other = std::async(std::launch::async, [&] { SaveTextFile(Path("b.txt"), u"b", false, 1); });
    EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    same =
        std::async(std::launch::async, [&] { SaveTextFile(Path("sub/../a.txt"), u"a", false, 1); });
    EXPECT_EQ(same.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(FDir / "a.txt"));
  }
  EXPECT_EQ(same.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(Bytes("b.txt"), "b\r\n");
  EXPECT_EQ(Bytes("a.txt"), "a\r\n");
}

TEST_F(TextFileTest, RecognisingLoad) {
  Write("mark.txt", "\xEF\xBB\xBF" + ToUtf8(u"中文小说 가\r\n第二行"));
  // Decoded through the ANSI code page: Hangul becomes "?"; CR LF becomes LF.
  EXPECT_EQ(LoadTextFile(Path("mark.txt"), kSelectorRecognise), u"中文小说 ?\n第二行");

  // Marked UTF-8 but holding GBK: detection (with the locale probe) finds GBK
  // and the bytes are kept for the ANSI decoding.
  Write("mislabelled.txt", "\xEF\xBB\xBF" + EncodeCodePage(u"第一章 中文小说", 936));
  EXPECT_EQ(LoadTextFile(Path("mislabelled.txt"), kSelectorRecognise), u"第一章 中文小说");

  Write("nul.txt", std::string("before\0after", 12));
  EXPECT_EQ(LoadTextFile(Path("nul.txt"), kSelectorRecognise), u"before");

  EXPECT_EQ(
      LoadTextFile(Fixture("gbk-page-no-mark.htm"), kSelectorRecognise),
      u"<html><head><title>第一章 雨夜</title></head>\n<body>\n"
      u"<!--BookContent Start-->　　天色已晚，雨还在下。<br>　　他推开门，看见桌上放着一封信。"
      u"<!--BookContent End-->\n</body></html>\n");

  Write("short.txt", "abcd");
  EXPECT_EQ(LoadTextFile(Path("short.txt"), kSelectorRecognise), u"");
}

TEST_F(TextFileTest, AnsiSelectorFollowsTheAnsiCodePageSetting) {
  AnsiCodePageGuard big5(950);
  ASSERT_TRUE(SaveTextFile(Path("big5.txt"), u"中文", false, 1));
  EXPECT_EQ(Bytes("big5.txt"), "\xA4\xA4\xA4\xE5\r\n");
  EXPECT_EQ(LoadTextFile(Path("big5.txt"), 1), u"中文\r\n");
}

}  // namespace
}  // namespace orvell::text
