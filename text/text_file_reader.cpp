/*
 * Pulls bytes from a stream chunk by chunk, converts each chunk to UTF-8 and serves the result by
 * byte, up to a stop byte or as a whole. ReadSource fills raw_buffer_, EncodeChunk converts its
 * latest range into utf8_buffer_, and the reading methods move utf8_current_idx_ through that. The
 * constructor loads the first chunk unconverted, so RecogniseEncoding has to run before the reads;
 * EnsureDataAvailable fetches later chunks when nothing is left. Positions are indexes, because
 * both buffers can move as they grow.
 */
#include "text/text_file_reader.h"

#include <cstring>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "base/little_endian.h"
#include "base/unicode.h"
#include "text/charset_detect.h"
#include "text/code_page.h"

namespace orvell::text {
namespace {

// Picks the length by value range and returns it; dest needs room for three bytes. For example
// 4E2D gives E0|4, 80|38, 80|2D, that is E4 B8 AD.
inline std::size_t PutUnit(char16_t u, unsigned char* dest) {
  if (u < 0x80) {
    dest[0] = static_cast<unsigned char>(u);
    return 1;
  }
  if (u < 0x800) {
    dest[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
    dest[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
    return 2;
  }
  dest[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
  dest[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
  dest[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
  return 3;
}

// The UTF-16 unit of every byte 80..FF of a code page, each byte decoded on
// its own; built once per code page and thread.
const std::array<char16_t, 128>& HighByteTable(std::int32_t code_page) {
  thread_local std::unordered_map<std::int32_t, std::unique_ptr<std::array<char16_t, 128>>> tables;
  auto& slot = tables[code_page];
  if (!slot) {
    auto table = std::make_unique<std::array<char16_t, 128>>();
    // An int counter is needed: an unsigned char would wrap from FF to 00 and the loop would not
    // end.
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      std::u16string unit = DecodeCodePage(std::string_view(&byte, 1), code_page);
      (*table)[b - 0x80] = unit.empty() ? u'\uFFFD' : unit[0];
    }
    slot = std::move(table);
  }
  return *slot;
}

}  // namespace

std::size_t Utf16UnitsToUtf8(const char16_t* source, unsigned char* dest, std::size_t count) {
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) written += PutUnit(source[i], dest + written);
  return written;
}

std::size_t CodePageBytesToUtf8(const unsigned char* source, unsigned char* dest,
                                std::int32_t code_page, std::size_t count) {
  const std::array<char16_t, 128>* table = nullptr;
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = source[i];
    if (b < 0x80) {
      dest[written++] = b;
      continue;
    }
    if (!table) table = &HighByteTable(code_page);
    written += PutUnit((*table)[b - 0x80], dest + written);
  }
  return written;
}

TextFileReader::TextFileReader(std::istream& source, std::int32_t chunk_size)
    : chunk_size_(chunk_size), source_(source) {
  // Checked before the resize, where a negative size cast to size_t would become a huge one.
  if (chunk_size < 1) throw std::invalid_argument("chunk size must be at least 1");
  raw_buffer_.resize(static_cast<std::size_t>(chunk_size_));
  raw_last_idx_ = ReadSource(0, static_cast<std::size_t>(chunk_size_));
}

std::size_t TextFileReader::ReadSource(std::size_t offset, std::size_t count) {
  source_.read(raw_buffer_.data() + offset, static_cast<std::streamsize>(count));
  const auto got = static_cast<std::size_t>(source_.gcount());
  // A short read at the end of the stream is how the end shows itself; clear
  // the flags so that the position can still be read and set.
  if (source_.eof() && !source_.bad()) source_.clear();
  return got;
}

void TextFileReader::RecogniseEncoding() {
  if (raw_last_idx_ <= 4) return;
  const auto* raw = reinterpret_cast<const unsigned char*>(raw_buffer_.data());
  const EncodingSignature* matched = nullptr;
  for (const EncodingSignature& row : kEncodingSignatures) {
    if (std::memcmp(raw, row.bytes.data(), static_cast<std::size_t>(row.length)) == 0) {
      matched = &row;
      break;
    }
  }
  if (matched) {
    signature_ = *matched;
    encoding_ = matched->encoding;
    // Leaves before the mark is removed or anything is decoded; EncodeChunk writes nothing for
    // these encodings in later chunks either.
    if (encoding_ >= StreamEncoding::Ucs4BE) return;
    if (matched->is_mark) {
      const auto len = static_cast<std::size_t>(matched->length);
      // After a short read the buffer still has its full chunk length. With 9 bytes read into 256
      // and a three-byte mark, erase leaves 253, raw_last_idx_ becomes 6 and the resize cuts to 6.
      raw_buffer_.erase(0, len);
      raw_last_idx_ -= len;
      raw_buffer_.resize(raw_last_idx_);
    }
  } else {
    // Detection moves the stream, and ReadNextChunk continues from wherever it stands, so the
    // position is saved here and restored below unless tellg failed.
    const std::streampos saved = source_.tellg();
    if (DetectCharset(source_, false) == CharsetGuess::Utf8) {
      signature_.encoding = StreamEncoding::Utf8;
      encoding_ = StreamEncoding::Utf8;
      code_page_ = kCodePageUtf8;
    } else {
      encoding_ = StreamEncoding::Ansi;
    }
    if (saved != std::streampos(-1)) source_.seekg(saved);
  }
  EncodeChunk();
}

// The first switch sets an upper bound for the output, the second writes it. Output starts at
// utf8_first_idx_, so a second call for the same chunk writes over the earlier result, which
// SetCodePage relies on.
void TextFileReader::EncodeChunk() {
  const std::size_t count = raw_last_idx_ - raw_first_idx_;
  const auto* raw = reinterpret_cast<const unsigned char*>(raw_buffer_.data()) + raw_first_idx_;
  std::size_t most = 0;
  switch (encoding_) {
    case StreamEncoding::Ansi:
      most = (code_page_ == 0 || code_page_ == kCodePageUtf8) ? count : 3 * count;
      break;
    case StreamEncoding::Utf8:
      most = count;
      break;
    case StreamEncoding::Utf16LE:
    case StreamEncoding::Utf16BE:
      // A two-byte unit becomes at most three bytes: 8 raw bytes are 4 units and at most 12 bytes,
      // within the 16 reserved.
      most = 2 * count;
      break;
    default:
      break;
  }
  // The buffer never shrinks, so its size can exceed utf8_last_idx_, which marks the real end of
  // the data.
  if (utf8_buffer_.size() < utf8_first_idx_ + most) utf8_buffer_.resize(utf8_first_idx_ + most);
  auto* dest = reinterpret_cast<unsigned char*>(utf8_buffer_.data()) + utf8_first_idx_;
  std::size_t written = 0;
  switch (encoding_) {
    case StreamEncoding::Ansi:
      if (code_page_ == 0 || code_page_ == kCodePageUtf8) {
        if (count) std::memcpy(dest, raw, count);
        written = count;
      } else {
        written = CodePageBytesToUtf8(raw, dest, code_page_, count);
      }
      break;
    case StreamEncoding::Utf8:
      if (count) std::memcpy(dest, raw, count);
      written = count;
      break;
    case StreamEncoding::Utf16LE:
    case StreamEncoding::Utf16BE: {
      // An odd last byte of a chunk is not part of any unit and is dropped.
      const bool big_endian = encoding_ == StreamEncoding::Utf16BE;
      for (std::size_t i = 0; i + 1 < count; i += 2) {
        const char16_t u = big_endian ? DecodeBigEndian16(raw + i) : DecodeFixed16(raw + i);
        written += PutUnit(u, dest + written);
      }
      break;
    }
    default:
      break;  // four-byte Unicode and EBCDIC are not converted
  }
  utf8_last_idx_ = utf8_first_idx_ + written;
  if (normalise_eol_) NormaliseEol();
}

void TextFileReader::NormaliseEol() {
  // Removes every CR that comes right before an LF of the latest chunk. The
  // LF's predecessor may be the last byte of the previous chunk, so a CR LF
  // split between two chunks is joined too, and that CR then disappears from
  // the earlier chunk even when the read position has passed it already. The
  // byte at index 0 has no predecessor.
  std::size_t from = utf8_first_idx_ > 0 ? utf8_first_idx_ - 1 : 0;
  char* buffer = utf8_buffer_.data();
  std::size_t write = from;
  for (std::size_t read = from; read < utf8_last_idx_; ++read) {
    // A CR at the very end is kept for now, as its successor is unknown; the next chunk's scan
    // starts one byte earlier and looks at it again. CR CR LF becomes CR LF, since the first CR
    // precedes a CR.
    if (buffer[read] == '\r' && read + 1 < utf8_last_idx_ && buffer[read + 1] == '\n') continue;
    buffer[write++] = buffer[read];
  }
  utf8_last_idx_ = write;
  if (utf8_current_idx_ > utf8_last_idx_) utf8_current_idx_ = utf8_last_idx_;
}

std::int32_t TextFileReader::ReadNextChunk() {
  raw_buffer_.resize(raw_last_idx_ + static_cast<std::size_t>(chunk_size_));
  const std::size_t got = ReadSource(raw_last_idx_, static_cast<std::size_t>(chunk_size_));
  if (got == 0) {
    raw_buffer_.resize(raw_last_idx_);
    return 0;
  }
  // The indexes move only after a read that brought data. With chunks of 5, eight bytes give the
  // raw ranges 0 to 5 and 5 to 8.
  raw_first_idx_ = raw_last_idx_;
  utf8_first_idx_ = utf8_last_idx_;
  raw_last_idx_ += got;
  raw_buffer_.resize(raw_last_idx_);
  EncodeChunk();
  return static_cast<std::int32_t>(got);
}

std::int64_t TextFileReader::EnsureDataAvailable() {
  auto n = static_cast<std::int64_t>(utf8_last_idx_) - static_cast<std::int64_t>(utf8_current_idx_);
  // A chunk may decode to nothing, such as a single byte of UTF-16, so one read may not be enough.
  // end_of_stream_ is set once a read brings no bytes and is not reset.
  while (n <= 0) {
    const std::int32_t read = ReadNextChunk();
    n = static_cast<std::int64_t>(utf8_last_idx_) - static_cast<std::int64_t>(utf8_current_idx_);
    if (read <= 0) {
      end_of_stream_ = true;
      return n;
    }
  }
  return n;
}

char TextFileReader::NextChar() {
  EnsureDataAvailable();
  if (end_of_stream_) return '\0';
  return utf8_buffer_[utf8_current_idx_++];
}

void TextFileReader::AdvanceReadPosition(std::int64_t& available) {
  ++utf8_current_idx_;
  --available;
  if (available <= 0) available = EnsureDataAvailable();
}

std::string TextFileReader::ReadString(std::int64_t index, std::int64_t count) {
  if (count <= 0) return {};
  // Subtracting index instead of adding count avoids overflow. With 8 decoded bytes, index 6 and
  // count 3 fail because 3 is more than 2.
  if (index < 0 || index > static_cast<std::int64_t>(utf8_last_idx_) ||
      count > static_cast<std::int64_t>(utf8_last_idx_) - index) {
    throw std::out_of_range("ReadString: range outside the decoded data");
  }
  return utf8_buffer_.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
}

std::string TextFileReader::ReadStringUntilChar(char stop) {
  std::int64_t available = EnsureDataAvailable();
  const std::size_t start = utf8_current_idx_;
  while (!end_of_stream_) {
    if (utf8_buffer_[utf8_current_idx_] == stop) {
      // Built before the position moves, so an exception while recoding leaves the reader at the
      // stop byte.
      std::string result = RecodeResult(ReadString(
          static_cast<std::int64_t>(start),
          static_cast<std::int64_t>(utf8_current_idx_) - static_cast<std::int64_t>(start)));
      ++utf8_current_idx_;
      return result;
    }
    AdvanceReadPosition(available);
  }
  const std::int64_t remaining =
      static_cast<std::int64_t>(utf8_last_idx_) - static_cast<std::int64_t>(start);
  return RecodeResult(ReadString(static_cast<std::int64_t>(start), remaining));
}

std::string TextFileReader::ReadAllText() {
  // Calls ReadNextChunk directly, so end_of_stream_ stays as it was and later reads can still
  // deliver this text.
  while (ReadNextChunk() > 0) {
  }
  std::string result = utf8_buffer_.substr(utf8_current_idx_, utf8_last_idx_ - utf8_current_idx_);
  if (signature_.encoding != StreamEncoding::Ansi && encoding_ != StreamEncoding::Ansi &&
      DetectBufferCharset(result, false) == CharsetGuess::Utf8) {
    result = EncodeCodePage(FromUtf8(result), kCodePageAnsi);
  }
  return result;
}

// Ansi data returns unchanged, even when a code page has turned it into UTF-8: with 1252, E9 comes
// back as C3 A9. Other data is judged piece by piece, so two pieces of one stream can take
// different branches.
std::string TextFileReader::RecodeResult(std::string result) const {
  if (signature_.encoding == StreamEncoding::Ansi || encoding_ == StreamEncoding::Ansi)
    return result;
  switch (DetectBufferCharset(result, true)) {
    case CharsetGuess::Utf8:
      return EncodeCodePage(FromUtf8(result), kCodePageAnsi);
    case CharsetGuess::Gbk:
      // Read inside out: decoded as ANSI, sent through GBK and back, then encoded as ANSI again.
      return EncodeCodePage(
          DecodeCodePage(EncodeCodePage(DecodeCodePage(result, kCodePageAnsi), kCodePageGbk),
                         kCodePageGbk),
          kCodePageAnsi);
    case CharsetGuess::Big5:
      return EncodeCodePage(
          DecodeCodePage(EncodeCodePage(DecodeCodePage(result, kCodePageAnsi), kCodePageBig5),
                         kCodePageBig5),
          kCodePageAnsi);
    default:
      // Through UTF-8, which loses nothing the ANSI code page holds: what is
      // left is the ANSI round trip itself.
      return EncodeCodePage(DecodeCodePage(result, kCodePageAnsi), kCodePageAnsi);
  }
}

// Both fields are set together because RecodeResult skips recoding when either is Ansi. Chunks
// already decoded keep their form.
void TextFileReader::SetEncoding(StreamEncoding value) {
  signature_.encoding = value;
  encoding_ = value;
}

// Earlier chunks keep their old conversion, so set the code page before reading beyond the first
// chunk.
void TextFileReader::SetCodePage(std::int32_t value) {
  code_page_ = value;
  EncodeChunk();
}

}  // namespace orvell::text
