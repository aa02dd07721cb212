// A chunked text reader that recognises the encoding of a stream.
//
// At the start, ReadBOM recognises a byte-order mark, or the first characters
// of an XML declaration in one of several encodings (BomSignatures), and
// otherwise asks the charset detector whether the stream is UTF-8. Each chunk
// read is then converted to UTF-8 and appended to a growing UTF-8 buffer, with
// CR LF turned into LF while end-of-line normalisation is on (true from the
// start). Callers read the UTF-8 data byte by byte (NextChar) or up to a stop
// byte (ReadStringUntilChar); the latter brings what it returns into the ANSI
// code page (RecodeResult), so the caller decodes it as ANSI text.
//
// Nothing is discarded: the raw buffer and the UTF-8 buffer both keep the
// whole stream. Four-byte Unicode and EBCDIC are recognised but not
// converted, and a stream of fewer than five bytes is not recognised at all:
// both yield no decoded data, so every read reports the end of the stream.
//
// The reader does not own its source stream, which must outlive it. Read
// errors of the stream propagate when the stream has badbit exceptions on;
// the reader catches nothing. One thread at a time; no lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>

namespace orvell::text {

enum TsdStringEncoding : std::uint8_t {
  seAnsi = 0,
  seUTF8 = 1,
  seUTF16BE = 2,
  seUTF16LE = 3,
  seUCS4BE = 4,
  seUCS4LE = 5,
  seUCS4_2143 = 6,
  seUCS4_3412 = 7,
  seEBCDIC = 8,
};

// One row of the recognition table: the first Len bytes of BOM identify the
// encoding; HasBOM says whether they are a mark to remove (false: they are the
// start of the text itself).
struct TsdBomInfo {
  std::array<std::uint8_t, 4> BOM{};
  std::int32_t Len = 0;
  TsdStringEncoding Encoding = seAnsi;
  bool HasBOM = false;
};

// Probed in order; the first row whose Len bytes match the stream's first
// bytes wins. The four-byte rows come before the two-byte ones, so FF FE 00 00
// is four-byte little-endian Unicode, not UTF-16.
inline constexpr std::array<TsdBomInfo, 15> BomSignatures{{
    {{0x3C, 0x3F, 0x78, 0x6D}, 4, seAnsi, false},  // "<?xm"
    {{0xEF, 0xBB, 0xBF, 0x00}, 3, seUTF8, true},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, seUCS4BE, true},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, seUCS4LE, true},
    {{0x00, 0x00, 0xFF, 0xFE}, 4, seUCS4_2143, true},
    {{0xFE, 0xFF, 0x00, 0x00}, 4, seUCS4_3412, true},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, seUTF16BE, true},
    {{0xFF, 0xFE, 0x00, 0x00}, 2, seUTF16LE, true},
    {{0x00, 0x00, 0x00, 0x3C}, 4, seUCS4BE, false},
    {{0x3C, 0x00, 0x00, 0x00}, 4, seUCS4LE, false},
    {{0x00, 0x00, 0x3C, 0x00}, 4, seUCS4_2143, false},
    {{0x00, 0x3C, 0x00, 0x00}, 4, seUCS4_3412, false},
    {{0x00, 0x3C, 0x00, 0x3F}, 4, seUTF16BE, false},
    {{0x3C, 0x00, 0x3F, 0x00}, 4, seUTF16LE, false},
    {{0x4C, 0x6F, 0xA7, 0x94}, 4, seEBCDIC, false},
}};

class TdvTextFileReader {
 public:
  // Reads the first chunk (up to aChunkSize bytes) but does not convert it;
  // call ReadBOM next. aChunkSize must be at least 1 (std::invalid_argument);
  // UTF-16 needs an even size, as each chunk is converted on its own and an
  // odd last byte of a chunk is dropped. The recognising load uses 256.
  TdvTextFileReader(std::istream& aSource, std::int32_t aChunkSize);
  TdvTextFileReader(const TdvTextFileReader&) = delete;
  TdvTextFileReader& operator=(const TdvTextFileReader&) = delete;
  ~TdvTextFileReader() = default;

  // Recognises the encoding and converts the first chunk. Call once, right
  // after construction. The UTF-8 detection examines the bytes that follow
  // the first chunk (at most 4096), not the start of the stream, and puts the
  // stream position back afterwards.
  void ReadBOM();
  // Converts the latest raw chunk to UTF-8 at the end of the decoded data.
  void EncodeChunk();
  // Reads and converts the next chunk; returns the bytes read (0 at the end).
  std::int32_t ReadNextChunk();
  // The next byte of the UTF-8 data as decoded (no recoding); NUL at the end.
  char NextChar();
  // The decoded bytes from the read position up to, not including, the next
  // aChar (the read position moves past it), or all remaining bytes when
  // aChar does not come (EndOfStream is then set); after RecodeResult.
  std::string ReadStringUntilChar(char aChar);
  // aCount decoded bytes from aIndex, not recoded; aCount <= 0 gives "".
  // Throws std::out_of_range when the range leaves the decoded data.
  std::string ReadString(std::int64_t aIndex, std::int64_t aCount);
  // All remaining text: reads the stream to its end and returns the decoded
  // bytes from the read position on, brought into the ANSI code page when the
  // data is UTF-8 from a UTF-8 or UTF-16 source and detects as UTF-8 (no
  // locale probe). The read position does not move.
  std::string ReadAllText();
  // Moves the read position one byte on and counts bytesAvail down, making
  // more data available when it reaches 0.
  void IncCurrentIdxCheck(std::int64_t& bytesAvail);

  const TsdBomInfo& BomInfo() const { return FBomInfo; }
  TsdStringEncoding Encoding() const { return FEncoding; }
  // Sets the encoding of the raw data (and of BomInfo); converts nothing.
  void SetEncoding(TsdStringEncoding value);
  std::int32_t CodePage() const { return FCodePage; }
  // Code page of seAnsi data: 0 or 65001 keep the bytes as they are, any
  // other converts each byte on its own. Converts the latest chunk again.
  void SetCodePage(std::int32_t value);
  bool EndOfStream() const { return FEndOfStream; }
  // Whether CR LF becomes LF in chunks decoded from now on (true at start).
  bool NormaliseEOLEnabled() const { return FNormaliseEOLEnabled; }
  void SetNormaliseEOLEnabled(bool value) { FNormaliseEOLEnabled = value; }

 private:
  std::int64_t EnsureDataAvailable();
  void NormaliseEOL();
  std::string RecodeResult(std::string result) const;
  std::size_t ReadSource(std::size_t offset, std::size_t count);

  std::int32_t FChunkSize;
  std::string FRawBuffer;           // raw bytes read so far, a removed mark excluded
  std::string FUtf8Buffer;          // everything decoded so far, as UTF-8
  std::size_t FRawFirstIdx = 0;     // start of the latest raw chunk
  std::size_t FRawLastIdx = 0;      // end (exclusive) of the raw data
  std::size_t FUtf8FirstIdx = 0;    // start of the latest decoded chunk
  std::size_t FUtf8CurrentIdx = 0;  // read position; never past FUtf8LastIdx
  std::size_t FUtf8LastIdx = 0;     // end (exclusive) of the decoded data
  TsdBomInfo FBomInfo;              // the matched row; after UTF-8 detection only Encoding
  std::istream& FSource;            // not owned
  bool FNormaliseEOLEnabled = true;
  std::int32_t FCodePage = 0;
  TsdStringEncoding FEncoding = seAnsi;
  bool FEndOfStream = false;
};

// Each byte below 80 is copied; each other byte is taken on its own as one
// character of the code page, decoded to one UTF-16 unit and written as in
// Utf16UnitsToUtf8. Serves single-byte code pages; in a double-byte code
// page a lead byte on its own decodes to U+FFFD. Writes at most 3*count
// bytes; returns the bytes written.
std::size_t CodePageBytesToUtf8(const unsigned char* source, unsigned char* dest,
                                std::int32_t codePage, std::size_t count);

// Each UTF-16 unit on its own: one, two or three bytes. Surrogates are not
// paired; each half becomes its own three-byte sequence. Writes at most
// 3*count bytes; returns the bytes written.
std::size_t Utf16UnitsToUtf8(const char16_t* source, unsigned char* dest, std::size_t count);

}  // namespace orvell::text
