/*
 * Runs the reader over in-memory streams and compares the text it returns, the encoding it settles
 * on and its state at the end. Le, Be, Gbk and ToUtf8 build input and expected bytes. ReadUpToNul
 * drives the usual path from construction through RecogniseEncoding to one read of the text, while
 * tests that need the reader's state call it directly. Expected recoded text is GBK, so those
 * cases hold where the ANSI code page is 936.
 */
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

// Low byte first whatever the host's byte order: 4E2D becomes 2D 4E. No mark is added, so callers
// put FF FE in front where they want one.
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

// Uses the same EncodeCodePage as the reader, so the comparisons check the reader's path and not
// the code page tables.
std::string Gbk(std::u16string_view text) { return EncodeCodePage(text, 936); }

struct ReadResult {
  std::string text;
  StreamEncoding encoding;
  EncodingSignature bom;
  std::int32_t code_page;
};

// What the recognising load does: RecogniseEncoding, then everything up to a NUL.
ReadResult ReadUpToNul(const std::string& data, std::int32_t chunk_size = 256) {
  // Declared before the reader, which keeps a reference to it and so must be destroyed first.
  std::istringstream stream(data);
  TextFileReader reader(stream, chunk_size);
  reader.RecogniseEncoding();
  ReadResult result;
  result.text = reader.ReadStringUntilChar('\0');
  result.encoding = reader.Encoding();
  result.bom = reader.Signature();
  result.code_page = reader.CodePage();
  return result;
}

struct RecogniseCase {
  const char* name;
  std::string data;
  StreamEncoding encoding;
  std::string text;  // in the ANSI code page (936) where recoded
};

TEST(TextFileReaderTest, RecognisesMarksAndDeclarations) {
  const std::string ansi_declaration =
      "<?xml version=\"1.0\" encoding=\"gbk\"?>" + Gbk(u"中文") + "\xFF";
  // Data holding NULs is built with an explicit length, as a plain literal would end at the first
  // NUL. The four-byte literal with the UTF-8 mark is split because the a would otherwise be read
  // as part of the last hex escape.
  const RecogniseCase cases[] = {
      {"utf-8 mark removed, text recoded", "\xEF\xBB\xBF" + ToUtf8(u"中文 ab"),
       StreamEncoding::Utf8, Gbk(u"中文 ab")},
      {"utf-16le mark", "\xFF\xFE" + Le(u"中文 ab"), StreamEncoding::Utf16LE, Gbk(u"中文 ab")},
      {"utf-16be mark", "\xFE\xFF" + Be(u"中文 ab"), StreamEncoding::Utf16BE, Gbk(u"中文 ab")},
      {"utf-16le mark before a NUL is four-byte unicode",
       std::string("\xFF\xFE\0\0", 4) + Le(u"ab"), StreamEncoding::Ucs4LE, ""},
      {"four-byte big-endian mark", std::string("\0\0\xFE\xFF\0\0\0a", 8), StreamEncoding::Ucs4BE,
       ""},
      {"ebcdic declaration", "\x4C\x6F\xA7\x94\x89\x93", StreamEncoding::Ebcdic, ""},
      {"xml declaration in utf-16le stays part of the text",
       Le(u"<?xml version=\"1.0\"?><a>中文</a>"), StreamEncoding::Utf16LE,
       Gbk(u"<?xml version=\"1.0\"?><a>中文</a>")},
      {"xml declaration in ansi: no detection, no recoding", ansi_declaration, StreamEncoding::Ansi,
       ansi_declaration},
      {"utf-8 without mark inside the first chunk is not recoded", ToUtf8(u"中文 ab"),
       StreamEncoding::Ansi, ToUtf8(u"中文 ab")},
      {"empty", "", StreamEncoding::Ansi, ""},
      {"one byte", "a", StreamEncoding::Ansi, ""},
      {"four bytes", "abcd", StreamEncoding::Ansi, ""},
      {"four bytes with a utf-8 mark",
       "\xEF\xBB\xBF"
       "a",
       StreamEncoding::Ansi, ""},
      {"five bytes", "abcde", StreamEncoding::Ansi, "abcde"},
  };
  for (const RecogniseCase& c : cases) {
    // Each input fits in the default chunk of 256, so the detector finds no bytes left; that is
    // why the nine bytes of unmarked UTF-8 stay Ansi.
    const ReadResult r = ReadUpToNul(c.data);
    EXPECT_EQ(r.encoding, c.encoding) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
  }
}

TEST(TextFileReaderTest, MarkRowIsKeptInSignature) {
  const ReadResult r = ReadUpToNul(
      "\xEF\xBB\xBF"
      "abcdef");
  EXPECT_TRUE(r.bom.is_mark);
  EXPECT_EQ(r.bom.length, 3);
  EXPECT_EQ(r.bom.encoding, StreamEncoding::Utf8);
  // The fourth byte is filler: with length 3 it is not compared, and the input has an a in that
  // place.
  EXPECT_EQ(r.bom.bytes, (std::array<std::uint8_t, 4>{0xEF, 0xBB, 0xBF, 0x00}));
  EXPECT_EQ(r.text, "abcdef");
}

TEST(TextFileReaderTest, DetectsUtf8FromTheBytesAfterTheFirstChunk) {
  // 256 bytes of ASCII fill the first chunk; the detector sees what follows.
  const std::string head(256, 'a');
  const std::string utf8_tail = ToUtf8(u"第一章 中文小说");
  const ReadResult utf8 = ReadUpToNul(head + utf8_tail);
  EXPECT_EQ(utf8.encoding, StreamEncoding::Utf8);
  EXPECT_EQ(utf8.bom.encoding, StreamEncoding::Utf8);
  EXPECT_FALSE(utf8.bom.is_mark);
  EXPECT_EQ(utf8.code_page, 65001);
  EXPECT_EQ(utf8.text, head + Gbk(u"第一章 中文小说"));

  // The same UTF-8 inside the first chunk, ASCII after it: taken as ANSI and
  // returned as the raw bytes.
  const std::string utf8_head = ToUtf8(u"第一章 中文小说") + std::string(256, 'a');
  const ReadResult ansi = ReadUpToNul(utf8_head + "tail");
  EXPECT_EQ(ansi.encoding, StreamEncoding::Ansi);
  EXPECT_EQ(ansi.code_page, 0);
  EXPECT_EQ(ansi.text, utf8_head + "tail");
}

TEST(TextFileReaderTest, RecogniseEncodingPutsTheStreamPositionBack) {
  std::istringstream stream(std::string(300, 'a'));
  TextFileReader reader(stream, 256);
  reader.RecogniseEncoding();
  EXPECT_EQ(stream.tellg(), 256);
}

struct EolCase {
  const char* name;
  std::string data;
  std::int32_t chunk_size;
  std::string text;
};

TEST(TextFileReaderTest, NormalisesLineEnds) {
  // In the first split case the chunks are abcd CR and LF efgh, so the CR at index 4 is removed
  // when the second chunk is converted.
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
    EXPECT_EQ(ReadUpToNul(c.data, c.chunk_size).text, c.text) << c.name;
  }
}

TEST(TextFileReaderTest, NormalisationCanBeTurnedOff) {
  std::istringstream stream("line a\r\nline b");
  TextFileReader reader(stream, 256);
  // Has to come before RecogniseEncoding, which already converts the first chunk with the setting
  // in force.
  reader.SetNormaliseEolEnabled(false);
  reader.RecogniseEncoding();
  EXPECT_EQ(reader.ReadStringUntilChar('\0'), "line a\r\nline b");
}

TEST(TextFileReaderTest, ChunkSizeDoesNotChangeTheText) {
  const std::u16string text = u"第一章\r\n  天色已晚，他推门而入。\r\nThe end.\r\n";
  struct Source {
    std::string bytes;
    bool sixteen_bit;  // needs an even chunk size, as a unit must not be split
  } sources[] = {{"\xEF\xBB\xBF" + ToUtf8(text), false},
                 {"\xFF\xFE" + Le(text), true},
                 {"\xFE\xFF" + Be(text), true},
                 {Gbk(text), false}};
  for (const Source& source : sources) {
    const std::string whole = ReadUpToNul(source.bytes, 4096).text;
    EXPECT_EQ(whole, Gbk(u"第一章\n  天色已晚，他推门而入。\nThe end.\n"));
    // Small sizes cut three-byte UTF-8 characters apart; with 5, removing the mark leaves two
    // bytes of the first character. The result is still whole because recoding works on the joined
    // text. Sizes below 5 would not be recognised.
    for (std::int32_t chunk : {5, 6, 7, 8, 64}) {
      if (source.sixteen_bit && chunk % 2 != 0) continue;
      EXPECT_EQ(ReadUpToNul(source.bytes, chunk).text, whole) << "chunk " << chunk;
    }
  }
}

TEST(TextFileReaderTest, ReadStringUntilCharStopsAndMovesPastTheStopByte) {
  std::istringstream stream("one,two,,three");
  // The chunks are "one,t", "wo,,t" and "hree", so the second and last words are each put together
  // from two chunks.
  TextFileReader reader(stream, 5);
  reader.RecogniseEncoding();
  EXPECT_EQ(reader.ReadStringUntilChar(','), "one");
  EXPECT_EQ(reader.ReadStringUntilChar(','), "two");
  // Two stop bytes in a row give an empty string, so emptiness alone does not mean the end;
  // EndOfStream does.
  EXPECT_EQ(reader.ReadStringUntilChar(','), "");
  EXPECT_FALSE(reader.EndOfStream());
  EXPECT_EQ(reader.ReadStringUntilChar(','), "three");  // no stop byte: the rest
  EXPECT_TRUE(reader.EndOfStream());
  EXPECT_EQ(reader.ReadStringUntilChar(','), "");
  EXPECT_EQ(reader.NextChar(), '\0');
}

TEST(TextFileReaderTest, NextCharGivesTheDecodedBytesThenNul) {
  std::istringstream stream("\xFF\xFE" + Le(u"ab\u00E9"));
  TextFileReader reader(stream, 256);
  reader.RecogniseEncoding();
  std::string got;
  for (char c; (c = reader.NextChar()) != '\0';) got += c;
  EXPECT_EQ(got, "ab\xC3\xA9");  // UTF-8 as decoded, not recoded
  EXPECT_TRUE(reader.EndOfStream());
}

TEST(TextFileReaderTest, ReadAllTextReturnsTheRestWithoutMoving) {
  std::istringstream stream("\xEF\xBB\xBF" + ToUtf8(u"首,中文小说"));
  TextFileReader reader(stream, 5);
  reader.RecogniseEncoding();
  EXPECT_EQ(reader.NextChar(), '\xE9');  // first byte of 首 in UTF-8
  // NextChar has taken the lead byte of the first character, so this result is discarded and the
  // call serves to move past the comma.
  reader.ReadStringUntilChar(',');
  EXPECT_EQ(reader.ReadAllText(), Gbk(u"中文小说"));
  EXPECT_EQ(reader.ReadAllText(), Gbk(u"中文小说"));
  // Still delivers the text after the stream has been read out, because ReadAllText changes
  // neither the read position nor end_of_stream_.
  EXPECT_EQ(reader.ReadStringUntilChar('\0'), Gbk(u"中文小说"));
}

TEST(TextFileReaderTest, ReadStringCopiesDecodedBytesAndChecksTheRange) {
  std::istringstream stream("abcdefgh");
  TextFileReader reader(stream, 256);
  reader.RecogniseEncoding();
  EXPECT_EQ(reader.ReadString(2, 3), "cde");
  EXPECT_EQ(reader.ReadString(2, 0), "");
  EXPECT_EQ(reader.ReadString(2, -4), "");
  EXPECT_EQ(reader.ReadString(0, 8), "abcdefgh");
  EXPECT_THROW(reader.ReadString(6, 3), std::out_of_range);
  EXPECT_THROW(reader.ReadString(-1, 1), std::out_of_range);
}

TEST(TextFileReaderTest, CodePageConvertsAnsiBytesOneByOne) {
  std::istringstream stream("caf\xE9 au lait");
  TextFileReader reader(stream, 256);
  reader.RecogniseEncoding();
  // RecogniseEncoding has copied E9 as it is; this writes C3 A9 over it before anything is read.
  reader.SetCodePage(1252);  // converts the latest chunk again
  EXPECT_EQ(reader.ReadStringUntilChar('\0'), "caf\xC3\xA9 au lait");

  // A double-byte code page through this path: a lone lead byte is U+FFFD.
  unsigned char out[8];
  // One byte for the a and three for U+FFFD make 4; out has room for the limit of 6.
  const unsigned char in[] = {'a', 0xD6};
  EXPECT_EQ(CodePageBytesToUtf8(in, out, 936, 2), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "a\xEF\xBF\xBD");
}

TEST(TextFileReaderTest, EncodingPropertySetsBothFields) {
  std::istringstream stream("abcdef");
  TextFileReader reader(stream, 256);
  reader.SetEncoding(StreamEncoding::Utf16LE);
  EXPECT_EQ(reader.Encoding(), StreamEncoding::Utf16LE);
  EXPECT_EQ(reader.Signature().encoding, StreamEncoding::Utf16LE);
}

TEST(TextFileReaderTest, Utf16UnitsToUtf8TakesEachUnitOnItsOwn) {
  // The values sit on both sides of the length limits: 7F and 80, 7FF and 800. D83D gives E0|D,
  // 80|20, 80|3D, which is ED A0 BD.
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
  FailingBuffer(std::string data, std::size_t limit) : data_(std::move(data)), limit_(limit) {}

 protected:
  // Exposes one byte at a time, so each further byte comes back here and the failure falls exactly
  // after limit_ bytes. The limit is checked first, so it also wins when it equals the data size.
  int_type underflow() override {
    if (pos_ >= limit_) throw std::runtime_error("device error");
    if (pos_ >= data_.size()) return traits_type::eof();
    byte_ = data_[pos_++];
    setg(&byte_, &byte_, &byte_ + 1);
    return traits_type::to_int_type(byte_);
  }

 private:
  std::string data_;
  std::size_t limit_;
  std::size_t pos_ = 0;
  char byte_ = 0;
};

TEST(TextFileReaderTest, ReadErrorsOfTheSourcePropagate) {
  FailingBuffer buffer(std::string(100, 'a'), 20);
  std::istream stream(&buffer);
  // Makes the stream rethrow the buffer's own exception; otherwise read would set badbit and just
  // deliver fewer bytes.
  stream.exceptions(std::ios::badbit);
  TextFileReader reader(stream, 8);
  // Used instead of RecogniseEncoding, which would let the detector read the stream first. The
  // constructor has taken 8 bytes, the next chunk brings 16 in total, and the one after fails 4
  // bytes in.
  reader.SetEncoding(StreamEncoding::Ansi);
  EXPECT_THROW(reader.ReadStringUntilChar('b'), std::runtime_error);
}

TEST(TextFileReaderTest, RejectsAChunkSizeBelowOne) {
  std::istringstream stream("abcdef");
  EXPECT_THROW(TextFileReader(stream, 0), std::invalid_argument);
}

}  // namespace
}  // namespace orvell::text
