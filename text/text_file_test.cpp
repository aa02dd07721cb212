/*
 * Checks, down to single bytes, how text files are decoded on load and encoded on save. The
 * fixture gives a test its own scratch folder, with helpers that write and read raw bytes without
 * going through the loader or saver, so an error in one cannot hide an error in the other. Loads
 * start from raw bytes or stored fixtures and are compared as UTF-16 text; saves are compared as
 * raw bytes and sometimes loaded back. Two settings reach beyond a single call: the ANSI code
 * page, which the tests expect to be GBK unless they change it, and the lock that makes saves of
 * one path wait for each other.
 */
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

// The decoded form of gbk-page-no-mark.htm, with CR LF kept as the Ansi load keeps it.
// RecognisingLoad spells out the same page with bare LF, so a change to the fixture must be made
// in both places.
const std::u16string kPageText =
    u"<html><head><title>第一章 雨夜</title></head>\r\n<body>\r\n"
    u"<!--BookContent Start-->　　天色已晚，雨还在下。<br>　　他推开门，看见桌上放着一封信。"
    u"<!--BookContent End-->\r\n</body></html>\r\n";
const std::u16string kChapterText = u"第二章 信\r\n　　信上只有一行字。\r\n";

// "dddddddddd/" `count` times: a long path whose names are all short.
std::string RepeatedFolders(int count) {
  std::string out;
  // Adds 11 bytes per round, so 400 rounds give 4400 bytes: over the 4096 of a full path, while
  // each name stays at 10 bytes, far below the limit of 255 for one name.
  for (int i = 0; i < count; ++i) out += "dddddddddd/";
  return out;
}

std::u16string Fixture(const char* name) {
  return TextFromPath(fs::path(ORVELL_TESTDATA_DIR) / "text" / name);
}

class TextFileTest : public ::testing::Test {
 protected:
  // The name must be relative: joining an absolute one would replace dir_ and lead out of the
  // scratch folder.
  std::u16string Path(const std::string& name) const { return TextFromPath(dir_ / name); }

  // Reads in binary, so CR, NUL and marks arrive as stored. A file that cannot be opened gives an
  // empty string, the same as an empty file, so callers check the save's own result as well.
  std::string Bytes(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The temporary stream is closed at the end of the statement, so the bytes can be read back as
  // soon as this returns. It makes no folders; the parent must exist. Bytes holding a NUL need a
  // std::string built with an explicit length.
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
  }

  ScratchDir scratch_{"orvell-text"};
  // Initialised from scratch_, so it must stay declared after it: members are set up in order of
  // declaration.
  const fs::path& dir_ = scratch_.path();
};

TEST_F(TextFileTest, GbkPageLoadsAsAnsiOnly) {
  EXPECT_EQ(LoadTextFile(Fixture("gbk-page-no-mark.htm"), TextEncoding::Ansi), kPageText);
  // Not valid UTF-8: the whole text is empty.
  EXPECT_EQ(LoadTextFile(Fixture("gbk-page-no-mark.htm"), TextEncoding::Utf8), u"");
}

// A file the caller opened itself decodes as the load by name does; what
// counts as missing gives false, and a failed open raises.
TEST_F(TextFileTest, OpenFileLoadsLikeTheNamedFile) {
  // The second case shows that presence and decoding are separate results: GBK bytes read as UTF-8
  // give empty text, yet the call still returns true because the file is there.
  const struct {
    const char* fixture;
    TextEncoding encoding;
    std::u16string text;
  } cases[] = {
      {"gbk-page-no-mark.htm", TextEncoding::Ansi, kPageText},
      {"gbk-page-no-mark.htm", TextEncoding::Utf8, u""},
      {"utf8-with-mark.txt", TextEncoding::Utf8, kChapterText},
  };
  for (const auto& c : cases) {
    RegularFile file(PathFromText(Fixture(c.fixture)), RegularFile::Links::Refuse);
    // Starting from "stale" proves that the call sets the output even where the expected text is
    // empty.
    std::u16string text = u"stale";
    EXPECT_TRUE(LoadTextFileIfPresent(file, c.encoding, text)) << c.fixture;
    EXPECT_EQ(text, c.text) << c.fixture << " " << static_cast<int>(c.encoding);
    EXPECT_EQ(LoadTextFile(Fixture(c.fixture), c.encoding), c.text) << c.fixture;
    // The view of the thread's buffer, after a longer text went through it.
    RegularFile again(PathFromText(Fixture(c.fixture)), RegularFile::Links::Refuse);
    std::u16string_view view = u"stale";
    EXPECT_TRUE(ViewTextFileIfPresent(again, c.encoding, view)) << c.fixture;
    EXPECT_EQ(view, c.text) << c.fixture << " " << static_cast<int>(c.encoding);
  }
  // The six bytes are a, CR, LF, b, NUL, c. The recognising load turns CR LF into LF and stops at
  // the NUL, which leaves "a\nb".
  Write("crlf.txt", std::string("a\r\nb\0c", 6));
  fs::create_symlink("crlf.txt", dir_ / "link.txt");
  std::u16string text;
  RegularFile file(dir_ / "crlf.txt");
  EXPECT_TRUE(LoadTextFileIfPresent(file, TextEncoding::Recognise, text));
  EXPECT_EQ(text, u"a\nb");

  // A folder can be wrapped without an error; the load then reports it as missing and clears the
  // output.
  RegularFile folder(dir_);
  text = u"stale";
  EXPECT_FALSE(LoadTextFileIfPresent(folder, TextEncoding::Ansi, text));
  EXPECT_EQ(text, u"");
  std::u16string_view view = u"stale";
  EXPECT_FALSE(ViewTextFileIfPresent(folder, TextEncoding::Ansi, view));
  EXPECT_EQ(view, u"");
  RegularFile link(dir_ / "link.txt", RegularFile::Links::Refuse);
  // Caught by hand instead of with EXPECT_THROW because the message matters too: it has to name
  // both the failed step and the file.
  try {
    LoadTextFileIfPresent(link, TextEncoding::Ansi, text);
    ADD_FAILURE() << "an unresolved link was read";
  } catch (const TextFileError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot open file"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("link.txt"), std::string::npos) << e.what();
  }
}

TEST_F(TextFileTest, Utf8MarkIsSkippedOnlyAsUtf8) {
  EXPECT_EQ(LoadTextFile(Fixture("utf8-with-mark.txt"), TextEncoding::Utf8), kChapterText);
  const std::u16string as_ansi = LoadTextFile(Fixture("utf8-with-mark.txt"), TextEncoding::Ansi);
  // EF BB read as GBK is 锘; the mark is not skipped.
  ASSERT_FALSE(as_ansi.empty());
  EXPECT_EQ(as_ansi[0], u'锘');
  // The Ansi load leaves line ends alone; only the recognising load turns CR LF into LF.
  EXPECT_NE(as_ansi.find(u'\r'), std::u16string::npos);
}

TEST_F(TextFileTest, MissingFileGivesEmptyTextExceptForTheRecognisingLoad) {
  for (TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Ansi, TextEncoding::Utf16LE}) {
    EXPECT_EQ(LoadTextFile(Path("missing.txt"), encoding), u"") << static_cast<int>(encoding);
  }
  EXPECT_EQ(LoadTextFile(TextFromPath(dir_), TextEncoding::Ansi), u"");  // a folder is no file
  EXPECT_THROW(LoadTextFile(Path("missing.txt"), TextEncoding::Recognise), TextFileError);
  EXPECT_THROW(LoadTextFile(TextFromPath(dir_), TextEncoding::Recognise), TextFileError);
  // A name with a NUL inside counts as missing on load, whereas SaveTextFile raises SavePathError
  // for one.
  EXPECT_EQ(LoadTextFile(std::u16string(u"a\0b", 3), TextEncoding::Ansi), u"");
}

// What is not a regular file counts as missing and is never read: a FIFO
// with no writer would block the open for good, so these loads run in a
// child process that an alarm ends if it hangs.
TEST_F(TextFileTest, OnlyRegularFilesAreLoaded) {
  fs::create_directory(dir_ / "folder.htm");
  ASSERT_EQ(::mkfifo((dir_ / "fifo.htm").c_str(), 0666), 0);
  fs::create_symlink("fifo.htm", dir_ / "fifo-link.htm");
  Write("empty.htm", "");
  for (const char* name : {"folder.htm", "fifo.htm", "fifo-link.htm", "missing.htm"}) {
    const std::u16string path = Path(name);
    // The child can report only through its exit code: 0 if each check held, 1 if not. A hang ends
    // by SIGALRM, which is not an exit with code 0 and so fails as well. std::_Exit leaves without
    // running exit handlers or static destructors in the child.
    EXPECT_EXIT(
        {
          ::alarm(20);
          std::u16string text = u"stale";
          bool ok = !LoadTextFileIfPresent(path, TextEncoding::Ansi, text) && text.empty();
          ok = ok && LoadTextFile(path, TextEncoding::Ansi).empty() &&
               LoadTextFile(path, TextEncoding::Utf8).empty() &&
               !LoadTextFileIfPresent(path, TextEncoding::Recognise, text);
          try {
            // Returning normally is the failure here: for the same path LoadTextFileIfPresent
            // gives false, but LoadTextFile with Recognise has to throw.
            LoadTextFile(path, TextEncoding::Recognise);
            ok = false;
          } catch (const TextFileError&) {
          }
          std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << name;
  }
  // A regular file, even an empty one, is there.
  std::u16string text = u"stale";
  // The text is empty for a missing file too, so the return value alone tells the two apart.
  EXPECT_TRUE(LoadTextFileIfPresent(Path("empty.htm"), TextEncoding::Ansi, text));
  EXPECT_EQ(text, u"");
  Write("page.htm", "page");
  EXPECT_TRUE(LoadTextFileIfPresent(Path("page.htm"), TextEncoding::Ansi, text));
  EXPECT_EQ(text, u"page");
}

TEST_F(TextFileTest, Utf16LoadSkipsItsMarkAndDropsAnOddByte) {
  // Seven bytes: the mark FF FE, 61 00 for a, 2D 4E for U+4E2D, and a lone 62 that forms no unit
  // and is dropped. The literal is split before "b" because a hex escape would otherwise take it
  // in as another digit.
  Write("le.txt", std::string("\xFF\xFE"
                              "a\0\x2D\x4E"
                              "b",
                              7));
  EXPECT_EQ(LoadTextFile(Path("le.txt"), TextEncoding::Utf16LE), u"a中");
  Write("le-no-mark.txt", std::string("a\0b\0", 4));
  EXPECT_EQ(LoadTextFile(Path("le-no-mark.txt"), TextEncoding::Utf16LE), u"ab");
}

TEST_F(TextFileTest, ReadStreamTextReadsFromTheStartWhateverThePosition) {
  std::istringstream stream(
      "\xEF\xBB\xBF"
      "abc");
  // Offset 4 lies past the mark and the "a", so reading on from there would give "bc".
  stream.seekg(4);
  EXPECT_EQ(ReadStreamText(stream, TextEncoding::Utf8), u"abc");
  // C3 opens a two-byte sequence that never ends; one bad byte empties the whole text, the valid
  // "ab" included.
  std::istringstream invalid("ab\xC3");
  EXPECT_EQ(ReadStreamText(invalid, TextEncoding::Utf8), u"");
  // Five bytes become three units, as the Ansi decoding keeps the NUL that the recognising load
  // below stops at.
  std::istringstream ansi(std::string("\xD6\xD0\0\xCE\xC4", 5));
  EXPECT_EQ(ReadStreamText(ansi, TextEncoding::Ansi), std::u16string(u"中\0文", 3));
  std::istringstream recognised(
      std::string("\xEF\xBB\xBF"
                  "a\r\nb\0c",
                  9));
  EXPECT_EQ(ReadStreamText(recognised, TextEncoding::Recognise), u"a\nb");
}

struct SaveCase {
  const char* name;
  std::u16string text;
  bool append;
  TextEncoding encoding;
  // The whole expected file. Cases with NUL bytes pass a length, since a plain literal would end
  // at the first one.
  std::string bytes;
};

TEST_F(TextFileTest, SavedBytes) {
  const std::u16string lines = u"ab\r\ncd";
  // Overwriting writes the mark of UTF-8 or UTF-16, even for empty text; appending writes none,
  // even to a new file. Overwriting with non-empty text in Ansi or UTF-16 also adds a final CR LF,
  // UTF-8 does not. So the UTF-16 overwrite has 18 bytes: 2 for the mark, 12 for six units, 4 for
  // CR LF.
  const SaveCase cases[] = {
      {"utf-8 overwrite", lines, false, TextEncoding::Utf8,
       "\xEF\xBB\xBF"
       "ab\r\ncd"},
      {"recognise saves utf-8", lines, false, TextEncoding::Recognise,
       "\xEF\xBB\xBF"
       "ab\r\ncd"},
      {"ansi overwrite adds cr lf", lines, false, TextEncoding::Ansi, "ab\r\ncd\r\n"},
      {"utf-16 overwrite", lines, false, TextEncoding::Utf16LE,
       std::string("\xFF\xFE"
                   "a\0b\0\r\0\n\0c\0d\0\r\0\n\0",
                   18)},
      {"utf-8 append", lines, true, TextEncoding::Utf8, "ab\r\ncd"},
      {"ansi append", lines, true, TextEncoding::Ansi, "ab\r\ncd"},
      {"utf-16 append", lines, true, TextEncoding::Utf16LE,
       std::string("a\0b\0\r\0\n\0c\0d\0", 12)},
      {"empty utf-8", u"", false, TextEncoding::Utf8, "\xEF\xBB\xBF"},
      {"empty ansi", u"", false, TextEncoding::Ansi, ""},
      {"empty utf-16", u"", false, TextEncoding::Utf16LE, "\xFF\xFE"},
      {"gbk overwrite", u"中文", false, TextEncoding::Ansi, "\xD6\xD0\xCE\xC4\r\n"},
      {"ansi append ends at a nul", std::u16string(u"ab\0cd", 5), true, TextEncoding::Ansi, "ab"},
      {"ansi overwrite keeps a nul", std::u16string(u"ab\0cd", 5), false, TextEncoding::Ansi,
       std::string("ab\0cd\r\n", 7)},
      {"ansi lacks hangul", u"a가b", false, TextEncoding::Ansi, "a?b\r\n"},
  };
  int n = 0;
  for (const SaveCase& c : cases) {
    // A fresh name per case means the append cases start without a file and show that appending
    // creates it.
    const std::string name = "case" + std::to_string(n++) + ".txt";
    EXPECT_TRUE(SaveTextFile(Path(name), c.text, c.append, c.encoding)) << c.name;
    EXPECT_EQ(Bytes(name), c.bytes) << c.name;
  }
}

TEST_F(TextFileTest, OverwriteReplacesAndAppendAdds) {
  ASSERT_TRUE(SaveTextFile(Path("f.txt"), u"first version, longer", false, TextEncoding::Utf8));
  // Shorter than the first text on purpose: 24 bytes must shrink to 5, with no tail of the old
  // version left.
  ASSERT_TRUE(SaveTextFile(Path("f.txt"), u"ab", false, TextEncoding::Utf8));
  EXPECT_EQ(Bytes("f.txt"),
            "\xEF\xBB\xBF"
            "ab");
  // The append must not put a second mark in the middle of the file.
  ASSERT_TRUE(SaveTextFile(Path("f.txt"), u"中", true, TextEncoding::Utf8));
  EXPECT_EQ(Bytes("f.txt"),
            "\xEF\xBB\xBF"
            "ab\xE4\xB8\xAD");
  EXPECT_EQ(LoadTextFile(Path("f.txt"), TextEncoding::Utf8), u"ab中");
}

TEST_F(TextFileTest, Utf8SaveKeepsCharactersTheAnsiCodePageLacks) {
  // Hangul, a Latin letter with a mark outside GBK, and a character outside
  // the BMP: none of them is in code page 936.
  const std::u16string text = u"第三章 가나 Ǹ 😀\r\n完";
  ASSERT_TRUE(SaveTextFile(Path("chapter.txt"), text, false, TextEncoding::Utf8));
  EXPECT_EQ(Bytes("chapter.txt"), "\xEF\xBB\xBF" + ToUtf8(text));
  // Loading back catches a character that the saver and ToUtf8 would both lose, which the byte
  // comparison cannot show.
  EXPECT_EQ(LoadTextFile(Path("chapter.txt"), TextEncoding::Utf8), text);
}

TEST_F(TextFileTest, SaveCreatesMissingFolders) {
  const fs::path nested = dir_ / "book" / "0123456789abcdef" / "1-第一章.txt";
  ASSERT_TRUE(SaveTextFile(TextFromPath(nested), kChapterText, false, TextEncoding::Utf8));
  EXPECT_EQ(LoadTextFile(TextFromPath(nested), TextEncoding::Utf8), kChapterText);
  // Appending to a file in a folder that is not there yet makes it as well.
  const fs::path appended = dir_ / "new" / "log.txt";
  ASSERT_TRUE(SaveTextFile(TextFromPath(appended), u"x", true, TextEncoding::Ansi));
  EXPECT_EQ(Bytes("new/log.txt"), "x");
}

// On Linux "\" is a character of a name: loading and saving name the same
// file as every other step, never the one "\" as a separator would lead to.
TEST_F(TextFileTest, BackslashIsPartOfTheName) {
  fs::create_directories(dir_ / "src\\lib");
  fs::create_directories(dir_ / "src/lib");
  Write("src\\lib/page.htm", "real page");
  // The decoy holds different text, so a load that took "\" as a separator would give a wrong text
  // that names the mistake.
  Write("src/lib/page.htm", "decoy page");
  EXPECT_EQ(LoadTextFile(Path("src\\lib/page.htm"), TextEncoding::Ansi), u"real page");
  EXPECT_EQ(LoadTextFile(Path("src\\lib/page.htm"), TextEncoding::Recognise), u"real page");
  Write("src\\lib/only-here.htm", "here");
  EXPECT_EQ(LoadTextFile(Path("src\\lib/only-here.htm"), TextEncoding::Utf8), u"here");

  ASSERT_TRUE(SaveTextFile(Path("we\\ird") + u"\\sub/x.txt", u"x", false, TextEncoding::Ansi));
  EXPECT_EQ(Bytes("we\\ird\\sub/x.txt"), "x\r\n");
  // A folder "we" would exist if the save had split the name at the backslash while making
  // folders.
  EXPECT_FALSE(fs::exists(dir_ / "we"));
  ASSERT_TRUE(SaveTextFile(Path("win\\name.txt"), u"y", false, TextEncoding::Ansi));
  EXPECT_EQ(Bytes("win\\name.txt"), "y\r\n");
  EXPECT_FALSE(fs::exists(dir_ / "win"));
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
  // Must exist before the loop: the last case needs plain.txt to be a file where a folder is
  // wanted.
  Write("plain.txt", "x");
  for (const Case& c : cases) {
    try {
      SaveTextFile(c.path, u"text", false, TextEncoding::Utf8);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const SavePathError& e) {
      EXPECT_STREQ(e.what(), c.message) << c.name;
    }
  }
  // A name of exactly 255 bytes is fine.
  EXPECT_TRUE(
      SaveTextFile(Path(std::string(251, 'n') + ".txt"), u"text", false, TextEncoding::Utf8));
  // A file that cannot be created carries the system's message.
  try {
    // The path itself is well formed, so this gets past the path checks and fails only when the
    // file is opened.
    SaveTextFile(TextFromPath(dir_), u"text", false, TextEncoding::Utf8);
    ADD_FAILURE() << "writing over a folder succeeded";
  } catch (const TextFileError& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot create file"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("Is a directory"), std::string::npos);
  }
  EXPECT_TRUE(FileLock().Idle());  // released on the failure paths
}

TEST_F(TextFileTest, SavesOfDifferentFilesDoNotWaitForEachOther) {
  // A save of a.txt in progress, as SaveTextFile holds it: by its absolute
  // path, whatever form of the name the other saves use.
  const std::string a = (dir_ / "a.txt").lexically_normal().string();
  // Declared outside the block so that they outlive the hold. The destructor of a std::async
  // future waits for its task, so destroying "same" while the hold is still in place would never
  // finish.
  std::future<void> same, other;
  {
    FileSaveHold saving(FileLock(), a);
    other = std::async(std::launch::async,
                       [&] { SaveTextFile(Path("b.txt"), u"b", false, TextEncoding::Ansi); });
    // Checked while a.txt is still held; the 30 seconds are a limit for failure, not a delay of a
    // normal run.
    EXPECT_EQ(other.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    same = std::async(std::launch::async,
                      [&] { SaveTextFile(Path("sub/../a.txt"), u"a", false, TextEncoding::Ansi); });
    // Here the timeout is the expected result: the path normalises to a.txt, so this save has to
    // wait for the hold above.
    EXPECT_EQ(same.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_FALSE(fs::exists(dir_ / "a.txt"));
  }
  EXPECT_EQ(same.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(Bytes("b.txt"), "b\r\n");
  EXPECT_EQ(Bytes("a.txt"), "a\r\n");
}

TEST_F(TextFileTest, RecognisingLoad) {
  Write("mark.txt", "\xEF\xBB\xBF" + ToUtf8(u"中文小说 가\r\n第二行"));
  // Decoded through the ANSI code page: Hangul becomes "?"; CR LF becomes LF.
  EXPECT_EQ(LoadTextFile(Path("mark.txt"), TextEncoding::Recognise), u"中文小说 ?\n第二行");

  // Marked UTF-8 but holding GBK: detection (with the locale probe) finds GBK
  // and the bytes are kept for the ANSI decoding.
  Write("mislabelled.txt", "\xEF\xBB\xBF" + EncodeCodePage(u"第一章 中文小说", 936));
  EXPECT_EQ(LoadTextFile(Path("mislabelled.txt"), TextEncoding::Recognise), u"第一章 中文小说");

  // The length 12 is 6 + 1 + 5 and brings the NUL and "after" into the file; without it the cut
  // would not be tested.
  Write("nul.txt", std::string("before\0after", 12));
  EXPECT_EQ(LoadTextFile(Path("nul.txt"), TextEncoding::Recognise), u"before");

  EXPECT_EQ(
      LoadTextFile(Fixture("gbk-page-no-mark.htm"), TextEncoding::Recognise),
      u"<html><head><title>第一章 雨夜</title></head>\n<body>\n"
      u"<!--BookContent Start-->　　天色已晚，雨还在下。<br>　　他推开门，看见桌上放着一封信。"
      u"<!--BookContent End-->\n</body></html>\n");

  Write("short.txt", "abcd");
  // Four unmarked bytes give empty text and no exception, so an empty result from Recognise does
  // not prove that the file is empty.
  EXPECT_EQ(LoadTextFile(Path("short.txt"), TextEncoding::Recognise), u"");
}

TEST_F(TextFileTest, AnsiFollowsTheAnsiCodePageSetting) {
  // Has to be a named local: a temporary would be destroyed at the semicolon, before the save and
  // load that need code page 950.
  AnsiCodePageGuard big5(950);
  ASSERT_TRUE(SaveTextFile(Path("big5.txt"), u"中文", false, TextEncoding::Ansi));
  // The same two characters are D6 D0 CE C4 in GBK, so these bytes show that the setting was
  // followed.
  EXPECT_EQ(Bytes("big5.txt"), "\xA4\xA4\xA4\xE5\r\n");
  // The CR LF comes from the overwriting save, so saving and loading in Ansi does not return the
  // exact text passed in.
  EXPECT_EQ(LoadTextFile(Path("big5.txt"), TextEncoding::Ansi), u"中文\r\n");
}

}  // namespace
}  // namespace orvell::text
