#include "text/text_file_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>

#include "base/unicode.h"
#include "text/code_page.h"

namespace orvell::text {
namespace {

std::string Le(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u & 0xFF);
    out += static_cast<char>(u >> 8);
  }
  return out;
}

std::string Be(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

std::string Gbk(std::u16string_view text) { return EncodeCodePage(text, 936); }

struct ReadResult {
  std::string text;
  TsdStringEncoding encoding;
  TsdBomInfo bom;
  std::int32_t codePage;
};

// What the recognising load does: ReadBOM, then everything up to a NUL.
ReadResult ReadUpToNul(const std::string& data, std::int32_t chunkSize = 256) {
  std::istringstream stream(data);
  TdvTextFileReader reader(stream, chunkSize);
  reader.ReadBOM();
  ReadResult result;
  result.text = reader.ReadStringUntilChar('\0');
  result.encoding = reader.Encoding();
  result.bom = reader.BomInfo();
  result.codePage = reader.CodePage();
  return result;
}

struct RecogniseCase {
  const char* name;
  std::string data;
  TsdStringEncoding encoding;
  std::string text;  // in the ANSI code page (936) where recoded
};

TEST(TextFileReaderTest, RecognisesMarksAndDeclarations) {
  const std::string ansiDeclaration =
      "<?xml version=\"1.0\" encoding=\"gbk\"?>" + Gbk(u"中文") + "\xFF";
  const RecogniseCase cases[] = {
      {"utf-8 mark removed, text recoded", "\xEF\xBB\xBF" + ToUtf8(u"中文 ab"), seUTF8,
       Gbk(u"中文 ab")},
      {"utf-16le mark", "\xFF\xFE" + Le(u"中文 ab"), seUTF16LE, Gbk(u"中文 ab")},
      {"utf-16be mark", "\xFE\xFF" + Be(u"中文 ab"), seUTF16BE, Gbk(u"中文 ab")},
      {"utf-16le mark before a NUL is four-byte unicode",
       std::string("\xFF\xFE\0\0", 4) + Le(u"ab"), seUCS4LE, ""},
      {"four-byte big-endian mark", std::string("\0\0\xFE\xFF\0\0\0a", 8), seUCS4BE, ""},
      {"ebcdic declaration", "\x4C\x6F\xA7\x94\x89\x93", seEBCDIC, ""},
      {"xml declaration in utf-16le stays part of the text",
       Le(u"<?xml version=\"1.0\"?><a>中文</a>"), seUTF16LE,
       Gbk(u"<?xml version=\"1.0\"?><a>中文</a>")},
      {"xml declaration in ansi: no detection, no recoding", ansiDeclaration, seAnsi,
       ansiDeclaration},
      {"utf-8 without mark inside the first chunk is not recoded", ToUtf8(u"中文 ab"), seAnsi,
       ToUtf8(u"中文 ab")},
      {"empty", "", seAnsi, ""},
      {"one byte", "a", seAnsi, ""},
      {"four bytes", "abcd", seAnsi, ""},
      {"four bytes with a utf-8 mark",
       "\xEF\xBB\xBF"
       "a",
       seAnsi, ""},
      {"five bytes", "abcde", seAnsi, "abcde"},
  };
  for (const RecogniseCase& c : cases) {
    const ReadResult r = ReadUpToNul(c.data);
    EXPECT_EQ(r.encoding, c.encoding) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

TEST(TextFileReaderTest, MarkRowIsKeptInBomInfo) {
  const ReadResult r = ReadUpToNul(
      "\xEF\xBB\xBF"
      "abcdef");
  EXPECT_TRUE(r.bom.HasBOM);
  EXPECT_EQ(r.bom.Len, 3);
  EXPECT_EQ(r.bom.Encoding, seUTF8);
  EXPECT_EQ(r.bom.BOM, (std::array<std::uint8_t, 4>{0xEF, 0xBB, 0xBF, 0x00}));
  EXPECT_EQ(r.text, "abcdef");
}

TEST(TextFileReaderTest, DetectsUtf8FromTheBytesAfterTheFirstChunk) {
  // 256 bytes of ASCII fill the first chunk; the detector sees what follows.
  const std::string head(256, 'a');
  const std::string utf8Tail = ToUtf8(u"第一章 中文小说");
  const ReadResult utf8 = ReadUpToNul(head + utf8Tail);
  EXPECT_EQ(utf8.encoding, seUTF8);
  EXPECT_EQ(utf8.bom.Encoding, seUTF8);
  EXPECT_FALSE(utf8.bom.HasBOM);
  EXPECT_EQ(utf8.codePage, 65001);
  EXPECT_EQ(utf8.text, head + Gbk(u"第一章 中文小说"));

  // The same UTF-8 inside the first chunk, ASCII after it: taken as ANSI and
  // returned as the raw bytes.
  const std::string utf8Head = ToUtf8(u"第一章 中文小说") + std::string(256, 'a');
  const ReadResult ansi = ReadUpToNul(utf8Head + "tail");
  EXPECT_EQ(ansi.encoding, seAnsi);
  EXPECT_EQ(ansi.codePage, 0);
  EXPECT_EQ(ansi.text, utf8Head + "tail");
}

TEST(TextFileReaderTest, ReadBOMPutsTheStreamPositionBack) {
  std::istringstream stream(std::string(300, 'a'));
  TdvTextFileReader reader(stream, 256);
  reader.ReadBOM();
  EXPECT_EQ(stream.tellg(), 256);
}

struct EolCase {
  const char* name;
  std::string data;
  std::int32_t chunkSize;
  std::string text;
};

TEST(TextFileReaderTest, NormalisesLineEnds) {
  const EolCase cases[] = {
      {"cr lf", "line a\r\nline b", 256, "line a\nline b"},
      {"cr alone and lf alone stay", "line a\rline b\nc", 256, "line a\rline b\nc"},
      {"cr cr lf keeps the first cr", "abcde\r\r\nf", 256, "abcde\r\nf"},
      {"cr lf split between chunks", "abcd\r\nefgh", 5, "abcd\nefgh"},
      {"cr lf at a later chunk border", "abcdefghi\r\nj", 10, "abcdefghi\nj"},
      {"cr lf in utf-16 across small chunks", "\xFF\xFE" + Le(u"第一行\r\n第二行\r\n"), 8,
       Gbk(u"第一行\n第二行\n")},
  };
  for (const EolCase& c : cases) {
    EXPECT_EQ(ReadUpToNul(c.data, c.chunkSize).text, c.text) << c.name;
  }
}

TEST(TextFileReaderTest, NormalisationCanBeTurnedOff) {
  std::istringstream stream("line a\r\nline b");
  TdvTextFileReader reader(stream, 256);
  reader.SetNormaliseEOLEnabled(false);
  reader.ReadBOM();
  EXPECT_EQ(reader.ReadStringUntilChar('\0'), "line a\r\nline b");
}

TEST(TextFileReaderTest, ChunkSizeDoesNotChangeTheText) {
  const std::u16string text = u"第一章\r\n  天色已晚，他推门而入。\r\nThe end.\r\n";
  struct Source {
    std::string bytes;
    bool sixteenBit;  // needs an even chunk size, as a unit must not be split
  } sources[] = {{"\xEF\xBB\xBF" + ToUtf8(text), false},
                 {"\xFF\xFE" + Le(text), true},
                 {"\xFE\xFF" + Be(text), true},
                 {Gbk(text), false}};
  for (const Source& source : sources) {
    const std::string whole = ReadUpToNul(source.bytes, 4096).text;
    EXPECT_EQ(whole, Gbk(u"第一章\n  天色已晚，他推门而入。\nThe end.\n"));
    for (std::int32_t chunk : {5, 6, 7, 8, 64}) {
      if (source.sixteenBit && chunk % 2 != 0) continue;
      EXPECT_EQ(ReadUpToNul(source.bytes, chunk).text, whole) << "chunk " << chunk;
    }
  }
}

TEST(TextFileReaderTest, ReadStringUntilCharStopsAndMovesPastTheStopByte) {
  std::istringstream stream("one,two,,three");
  TdvTextFileReader reader(stream, 5);
  reader.ReadBOM();
  EXPECT_EQ(reader.ReadStringUntilChar(','), "one");
  EXPECT_EQ(reader.ReadStringUntilChar(','), "two");
  EXPECT_EQ(reader.ReadStringUntilChar(','), "");
  EXPECT_FALSE(reader.EndOfStream());
  EXPECT_EQ(reader.ReadStringUntilChar(','), "three");  // no stop byte: the rest
  EXPECT_TRUE(reader.EndOfStream());
  EXPECT_EQ(reader.ReadStringUntilChar(','), "");
  EXPECT_EQ(reader.NextChar(), '\0');
}

TEST(TextFileReaderTest, NextCharGivesTheDecodedBytesThenNul) {
  std::istringstream stream("\xFF\xFE" + Le(u"ab\u00E9"));
  TdvTextFileReader reader(stream, 256);
  reader.ReadBOM();
  std::string got;
  for (char c; (c = reader.NextChar()) != '\0';) got += c;
  EXPECT_EQ(got, "ab\xC3\xA9");  // UTF-8 as decoded, not recoded
  EXPECT_TRUE(reader.EndOfStream());
}

TEST(TextFileReaderTest, ReadAllTextReturnsTheRestWithoutMoving) {
  std::istringstream stream("\xEF\xBB\xBF" + ToUtf8(u"首,中文小说"));
  TdvTextFileReader reader(stream, 5);
  reader.ReadBOM();
  EXPECT_EQ(reader.NextChar(), '\xE9');  // first byte of 首 in UTF-8
  reader.ReadStringUntilChar(',');
  EXPECT_EQ(reader.ReadAllText(), Gbk(u"中文小说"));
  EXPECT_EQ(reader.ReadAllText(), Gbk(u"中文小说"));
  EXPECT_EQ(reader.ReadStringUntilChar('\0'), Gbk(u"中文小说"));
}

TEST(TextFileReaderTest, ReadStringCopiesDecodedBytesAndChecksTheRange) {
  std::istringstream stream("abcdefgh");
  TdvTextFileReader reader(stream, 256);
  reader.ReadBOM();
  EXPECT_EQ(reader.ReadString(2, 3), "cde");
  EXPECT_EQ(reader.ReadString(2, 0), "");
  EXPECT_EQ(reader.ReadString(2, -4), "");
  EXPECT_EQ(reader.ReadString(0, 8), "abcdefgh");
  EXPECT_THROW(reader.ReadString(6, 3), std::out_of_range);
  EXPECT_THROW(reader.ReadString(-1, 1), std::out_of_range);
}

TEST(TextFileReaderTest, CodePageConvertsAnsiBytesOneByOne) {
  std::istringstream stream("caf\xE9 au lait");
  TdvTextFileReader reader(stream, 256);
  reader.ReadBOM();
  reader.SetCodePage(1252);  // converts the latest chunk again
  EXPECT_EQ(reader.ReadStringUntilChar('\0'), "caf\xC3\xA9 au lait");

  // A double-byte code page through this path: a lone lead byte is U+FFFD.
  unsigned char out[8];
  const unsigned char in[] = {'a', 0xD6};
  EXPECT_EQ(CodePageBytesToUtf8(in, out, 936, 2), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "a\xEF\xBF\xBD");
}

TEST(TextFileReaderTest, EncodingPropertySetsBothFields) {
  std::istringstream stream("abcdef");
  TdvTextFileReader reader(stream, 256);
  reader.SetEncoding(seUTF16LE);
  EXPECT_EQ(reader.Encoding(), seUTF16LE);
  EXPECT_EQ(reader.BomInfo().Encoding, seUTF16LE);
}

TEST(TextFileReaderTest, Utf16UnitsToUtf8TakesEachUnitOnItsOwn) {
  struct Case {
    char16_t unit;
    std::string bytes;
  } cases[] = {
      {u'A', "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x4E2D, "\xE4\xB8\xAD"},
      {0xD83D, "\xED\xA0\xBD"},  // a surrogate half is not paired
      {0xFFFF, "\xEF\xBF\xBF"},
  };
  for (const Case& c : cases) {
    unsigned char out[3];
    const std::size_t n = Utf16UnitsToUtf8(&c.unit, out, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), n), c.bytes) << int(c.unit);
  }
}

// A stream whose reads fail after `limit` bytes.
class FailingBuffer : public std::streambuf {
 public:
  FailingBuffer(std::string data, std::size_t limit) : FData(std::move(data)), FLimit(limit) {}

 protected:
  int_type underflow() override {
    if (FPos >= FLimit) throw std::runtime_error("device error");
    if (FPos >= FData.size()) return traits_type::eof();
    FByte = FData[FPos++];
    setg(&FByte, &FByte, &FByte + 1);
    return traits_type::to_int_type(FByte);
  }

 private:
  std::string FData;
  std::size_t FLimit;
  std::size_t FPos = 0;
  char FByte = 0;
};

TEST(TextFileReaderTest, ReadErrorsOfTheSourcePropagate) {
  FailingBuffer buffer(std::string(100, 'a'), 20);
  std::istream stream(&buffer);
  stream.exceptions(std::ios::badbit);
  TdvTextFileReader reader(stream, 8);
  reader.SetEncoding(seAnsi);
  EXPECT_THROW(reader.ReadStringUntilChar('b'), std::runtime_error);
}

TEST(TextFileReaderTest, RejectsAChunkSizeBelowOne) {
  std::istringstream stream("abcdef");
  EXPECT_THROW(TdvTextFileReader(stream, 0), std::invalid_argument);
}

}  // namespace
}  // namespace orvell::text
