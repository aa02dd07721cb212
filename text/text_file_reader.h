// A chunked text reader that recognises the encoding of a stream.
//
// At the start, RecogniseEncoding recognises a byte-order mark, or the first
// characters of an XML declaration in one of several encodings
// (kEncodingSignatures), and otherwise asks the charset detector whether the
// stream is UTF-8. Each chunk read is then converted to UTF-8 and appended to
// a growing UTF-8 buffer, with CR LF turned into LF while end-of-line
// normalisation is on (true from the start). Callers read the UTF-8 data byte
// by byte (NextChar) or up to a stop byte (ReadStringUntilChar); the latter
// brings what it returns into the ANSI code page (RecodeResult), so the
// caller decodes it as ANSI text.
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

// The encoding of the raw data. The order matters: the four-byte forms and
// EBCDIC, from Ucs4BE on, are recognised but not converted.
enum class StreamEncoding : std::uint8_t {
  Ansi = 0,
  Utf8 = 1,
  Utf16BE = 2,
  Utf16LE = 3,
  Ucs4BE = 4,
  Ucs4LE = 5,
  Ucs4Order2143 = 6,
  Ucs4Order3412 = 7,
  Ebcdic = 8,
};

// One row of the recognition table: the first `length` bytes of `bytes`
// identify the encoding; `is_mark` says whether they are a mark to remove
// (false: they are the start of the text itself).
struct EncodingSignature {
  std::array<std::uint8_t, 4> bytes{};
  std::int32_t length = 0;
  StreamEncoding encoding = StreamEncoding::Ansi;
  bool is_mark = false;
};

// Probed in order; the first row whose `length` bytes match the stream's first
// bytes wins. The four-byte rows come before the two-byte ones, so FF FE 00 00
// is four-byte little-endian Unicode, not UTF-16.
inline constexpr std::array<EncodingSignature, 15> kEncodingSignatures{{
    {{0x3C, 0x3F, 0x78, 0x6D}, 4, StreamEncoding::Ansi, false},  // "<?xm"
    {{0xEF, 0xBB, 0xBF, 0x00}, 3, StreamEncoding::Utf8, true},
    {{0x00, 0x00, 0xFE, 0xFF}, 4, StreamEncoding::Ucs4BE, true},
    {{0xFF, 0xFE, 0x00, 0x00}, 4, StreamEncoding::Ucs4LE, true},
    {{0x00, 0x00, 0xFF, 0xFE}, 4, StreamEncoding::Ucs4Order2143, true},
    {{0xFE, 0xFF, 0x00, 0x00}, 4, StreamEncoding::Ucs4Order3412, true},
    {{0xFE, 0xFF, 0x00, 0x00}, 2, StreamEncoding::Utf16BE, true},
    {{0xFF, 0xFE, 0x00, 0x00}, 2, StreamEncoding::Utf16LE, true},
    {{0x00, 0x00, 0x00, 0x3C}, 4, StreamEncoding::Ucs4BE, false},
    {{0x3C, 0x00, 0x00, 0x00}, 4, StreamEncoding::Ucs4LE, false},
    {{0x00, 0x00, 0x3C, 0x00}, 4, StreamEncoding::Ucs4Order2143, false},
    {{0x00, 0x3C, 0x00, 0x00}, 4, StreamEncoding::Ucs4Order3412, false},
    {{0x00, 0x3C, 0x00, 0x3F}, 4, StreamEncoding::Utf16BE, false},
    {{0x3C, 0x00, 0x3F, 0x00}, 4, StreamEncoding::Utf16LE, false},
    {{0x4C, 0x6F, 0xA7, 0x94}, 4, StreamEncoding::Ebcdic, false},
}};

class TextFileReader {
 public:
  // Reads the first chunk (up to chunk_size bytes) but does not convert it;
  // call RecogniseEncoding next. chunk_size must be at least 1
  // (std::invalid_argument); UTF-16 needs an even size, as each chunk is
  // converted on its own and an odd last byte of a chunk is dropped. The
  // recognising load uses 256.
  TextFileReader(std::istream& source, std::int32_t chunk_size);
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;
  ~TextFileReader() = default;

  // Recognises the encoding and converts the first chunk. Call once, right
  // after construction. The UTF-8 detection examines the bytes that follow
  // the first chunk (at most 4096), not the start of the stream, and puts the
  // stream position back afterwards.
  void RecogniseEncoding();
  // Converts the latest raw chunk to UTF-8 at the end of the decoded data.
  void EncodeChunk();
  // Reads and converts the next chunk; returns the bytes read (0 at the end).
  std::int32_t ReadNextChunk();
  // The next byte of the UTF-8 data as decoded (no recoding); NUL at the end.
  char NextChar();
  // The decoded bytes from the read position up to, not including, the next
  // `stop` (the read position moves past it), or all remaining bytes when
  // `stop` does not come (EndOfStream is then set); after RecodeResult.
  std::string ReadStringUntilChar(char stop);
  // `count` decoded bytes from `index`, not recoded; count <= 0 gives "".
  // Throws std::out_of_range when the range leaves the decoded data.
  std::string ReadString(std::int64_t index, std::int64_t count);
  // All remaining text: reads the stream to its end and returns the decoded
  // bytes from the read position on, brought into the ANSI code page when the
  // data is UTF-8 from a UTF-8 or UTF-16 source and detects as UTF-8 (no
  // locale probe). The read position does not move.
  std::string ReadAllText();
  // Moves the read position one byte on and counts `available` down, making
  // more data available when it reaches 0.
  void AdvanceReadPosition(std::int64_t& available);

  const EncodingSignature& Signature() const { return signature_; }
  StreamEncoding Encoding() const { return encoding_; }
  // Sets the encoding of the raw data (and of Signature); converts nothing.
  void SetEncoding(StreamEncoding value);
  std::int32_t CodePage() const { return code_page_; }
  // Code page of Ansi data: 0 or 65001 keep the bytes as they are, any other
  // converts each byte on its own. Converts the latest chunk again.
  void SetCodePage(std::int32_t value);
  bool EndOfStream() const { return end_of_stream_; }
  // Whether CR LF becomes LF in chunks decoded from now on (true at start).
  bool NormaliseEolEnabled() const { return normalise_eol_; }
  void SetNormaliseEolEnabled(bool value) { normalise_eol_ = value; }

 private:
  std::int64_t EnsureDataAvailable();
  void NormaliseEol();
  std::string RecodeResult(std::string result) const;
  std::size_t ReadSource(std::size_t offset, std::size_t count);

  std::int32_t chunk_size_;
  std::string raw_buffer_;            // raw bytes read so far, a removed mark excluded
  std::string utf8_buffer_;           // everything decoded so far, as UTF-8
  std::size_t raw_first_idx_ = 0;     // start of the latest raw chunk
  std::size_t raw_last_idx_ = 0;      // end (exclusive) of the raw data
  std::size_t utf8_first_idx_ = 0;    // start of the latest decoded chunk
  std::size_t utf8_current_idx_ = 0;  // read position; never past utf8_last_idx_
  std::size_t utf8_last_idx_ = 0;     // end (exclusive) of the decoded data
  EncodingSignature signature_;       // the matched row; after UTF-8 detection only encoding
  std::istream& source_;              // not owned
  bool normalise_eol_ = true;
  std::int32_t code_page_ = 0;
  StreamEncoding encoding_ = StreamEncoding::Ansi;
  bool end_of_stream_ = false;
};

// Each byte below 80 is copied; each other byte is taken on its own as one
// character of the code page, decoded to one UTF-16 unit and written as in
// Utf16UnitsToUtf8. Serves single-byte code pages; in a double-byte code
// page a lead byte on its own decodes to U+FFFD. Writes at most 3*count
// bytes; returns the bytes written.
std::size_t CodePageBytesToUtf8(const unsigned char* source, unsigned char* dest,
                                std::int32_t code_page, std::size_t count);

// Each UTF-16 unit on its own: one, two or three bytes. Surrogates are not
// paired; each half becomes its own three-byte sequence. Writes at most
// 3*count bytes; returns the bytes written.
std::size_t Utf16UnitsToUtf8(const char16_t* source, unsigned char* dest, std::size_t count);

}  // namespace orvell::text
