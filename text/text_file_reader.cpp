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
const std::array<char16_t, 128>& HighByteTable(std::int32_t codePage) {
  thread_local std::unordered_map<std::int32_t, std::unique_ptr<std::array<char16_t, 128>>> tables;
  auto& slot = tables[codePage];
  if (!slot) {
    auto table = std::make_unique<std::array<char16_t, 128>>();
    for (int b = 0x80; b <= 0xFF; ++b) {
      const char byte = static_cast<char>(b);
      std::u16string unit = DecodeCodePage(std::string_view(&byte, 1), codePage);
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
                                std::int32_t codePage, std::size_t count) {
  const std::array<char16_t, 128>* table = nullptr;
  std::size_t written = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char b = source[i];
    if (b < 0x80) {
      dest[written++] = b;
      continue;
    }
    if (!table) table = &HighByteTable(codePage);
    written += PutUnit((*table)[b - 0x80], dest + written);
  }
  return written;
}

TdvTextFileReader::TdvTextFileReader(std::istream& aSource, std::int32_t aChunkSize)
    : FChunkSize(aChunkSize), FSource(aSource) {
  if (aChunkSize < 1) throw std::invalid_argument("chunk size must be at least 1");
  FRawBuffer.resize(static_cast<std::size_t>(FChunkSize));
  FRawLastIdx = ReadSource(0, static_cast<std::size_t>(FChunkSize));
}

std::size_t TdvTextFileReader::ReadSource(std::size_t offset, std::size_t count) {
  FSource.read(FRawBuffer.data() + offset, static_cast<std::streamsize>(count));
  const auto got = static_cast<std::size_t>(FSource.gcount());
  // A short read at the end of the stream is how the end shows itself; clear
  // the flags so that the position can still be read and set.
  if (FSource.eof() && !FSource.bad()) FSource.clear();
  return got;
}

void TdvTextFileReader::ReadBOM() {
  if (FRawLastIdx <= 4) return;
  const auto* raw = reinterpret_cast<const unsigned char*>(FRawBuffer.data());
  const TsdBomInfo* matched = nullptr;
  for (const TsdBomInfo& row : BomSignatures) {
    if (std::memcmp(raw, row.BOM.data(), static_cast<std::size_t>(row.Len)) == 0) {
      matched = &row;
      break;
    }
  }
  if (matched) {
    FBomInfo = *matched;
    FEncoding = matched->Encoding;
    if (FEncoding >= seUCS4BE) return;
    if (matched->HasBOM) {
      const auto len = static_cast<std::size_t>(matched->Len);
      FRawBuffer.erase(0, len);
      FRawLastIdx -= len;
      FRawBuffer.resize(FRawLastIdx);
    }
  } else {
    const std::streampos saved = FSource.tellg();
    if (DetectCharset(FSource, false) == cgUtf8) {
      FBomInfo.Encoding = seUTF8;
      FEncoding = seUTF8;
      FCodePage = kCodePageUtf8;
    } else {
      FEncoding = seAnsi;
    }
    if (saved != std::streampos(-1)) FSource.seekg(saved);
  }
  EncodeChunk();
}

void TdvTextFileReader::EncodeChunk() {
  const std::size_t count = FRawLastIdx - FRawFirstIdx;
  const auto* raw = reinterpret_cast<const unsigned char*>(FRawBuffer.data()) + FRawFirstIdx;
  std::size_t most = 0;
  switch (FEncoding) {
    case seAnsi:
      most = (FCodePage == 0 || FCodePage == kCodePageUtf8) ? count : 3 * count;
      break;
    case seUTF8:
      most = count;
      break;
    case seUTF16LE:
    case seUTF16BE:
      most = 2 * count;
      break;
    default:
      break;
  }
  if (FUtf8Buffer.size() < FUtf8FirstIdx + most) FUtf8Buffer.resize(FUtf8FirstIdx + most);
  auto* dest = reinterpret_cast<unsigned char*>(FUtf8Buffer.data()) + FUtf8FirstIdx;
  std::size_t written = 0;
  switch (FEncoding) {
    case seAnsi:
      if (FCodePage == 0 || FCodePage == kCodePageUtf8) {
        if (count) std::memcpy(dest, raw, count);
        written = count;
      } else {
        written = CodePageBytesToUtf8(raw, dest, FCodePage, count);
      }
      break;
    case seUTF8:
      if (count) std::memcpy(dest, raw, count);
      written = count;
      break;
    case seUTF16LE:
    case seUTF16BE: {
      // An odd last byte of a chunk is not part of any unit and is dropped.
      const bool bigEndian = FEncoding == seUTF16BE;
      for (std::size_t i = 0; i + 1 < count; i += 2) {
        const char16_t u = bigEndian ? DecodeBigEndian16(raw + i) : DecodeFixed16(raw + i);
        written += PutUnit(u, dest + written);
      }
      break;
    }
    default:
      break;  // four-byte Unicode and EBCDIC are not converted
  }
  FUtf8LastIdx = FUtf8FirstIdx + written;
  if (FNormaliseEOLEnabled) NormaliseEOL();
}

void TdvTextFileReader::NormaliseEOL() {
  // Removes every CR that comes right before an LF of the latest chunk. The
  // LF's predecessor may be the last byte of the previous chunk, so a CR LF
  // split between two chunks is joined too, and that CR then disappears from
  // the earlier chunk even when the read position has passed it already. The
  // byte at index 0 has no predecessor.
  std::size_t from = FUtf8FirstIdx > 0 ? FUtf8FirstIdx - 1 : 0;
  char* buffer = FUtf8Buffer.data();
  std::size_t write = from;
  for (std::size_t read = from; read < FUtf8LastIdx; ++read) {
    if (buffer[read] == '\r' && read + 1 < FUtf8LastIdx && buffer[read + 1] == '\n') continue;
    buffer[write++] = buffer[read];
  }
  FUtf8LastIdx = write;
  if (FUtf8CurrentIdx > FUtf8LastIdx) FUtf8CurrentIdx = FUtf8LastIdx;
}

std::int32_t TdvTextFileReader::ReadNextChunk() {
  FRawBuffer.resize(FRawLastIdx + static_cast<std::size_t>(FChunkSize));
  const std::size_t got = ReadSource(FRawLastIdx, static_cast<std::size_t>(FChunkSize));
  if (got == 0) {
    FRawBuffer.resize(FRawLastIdx);
    return 0;
  }
  FRawFirstIdx = FRawLastIdx;
  FUtf8FirstIdx = FUtf8LastIdx;
  FRawLastIdx += got;
  FRawBuffer.resize(FRawLastIdx);
  EncodeChunk();
  return static_cast<std::int32_t>(got);
}

std::int64_t TdvTextFileReader::EnsureDataAvailable() {
  auto n = static_cast<std::int64_t>(FUtf8LastIdx) - static_cast<std::int64_t>(FUtf8CurrentIdx);
  while (n <= 0) {
    const std::int32_t read = ReadNextChunk();
    n = static_cast<std::int64_t>(FUtf8LastIdx) - static_cast<std::int64_t>(FUtf8CurrentIdx);
    if (read <= 0) {
      FEndOfStream = true;
      return n;
    }
  }
  return n;
}

char TdvTextFileReader::NextChar() {
  EnsureDataAvailable();
  if (FEndOfStream) return '\0';
  return FUtf8Buffer[FUtf8CurrentIdx++];
}

void TdvTextFileReader::IncCurrentIdxCheck(std::int64_t& bytesAvail) {
  ++FUtf8CurrentIdx;
  --bytesAvail;
  if (bytesAvail <= 0) bytesAvail = EnsureDataAvailable();
}

std::string TdvTextFileReader::ReadString(std::int64_t aIndex, std::int64_t aCount) {
  if (aCount <= 0) return {};
  if (aIndex < 0 || aIndex > static_cast<std::int64_t>(FUtf8LastIdx) ||
      aCount > static_cast<std::int64_t>(FUtf8LastIdx) - aIndex) {
    throw std::out_of_range("ReadString: range outside the decoded data");
  }
  return FUtf8Buffer.substr(static_cast<std::size_t>(aIndex), static_cast<std::size_t>(aCount));
}

std::string TdvTextFileReader::ReadStringUntilChar(char aChar) {
  std::int64_t bytesAvail = EnsureDataAvailable();
  const std::size_t start = FUtf8CurrentIdx;
  while (!FEndOfStream) {
    if (FUtf8Buffer[FUtf8CurrentIdx] == aChar) {
      std::string result = RecodeResult(ReadString(
          static_cast<std::int64_t>(start),
          static_cast<std::int64_t>(FUtf8CurrentIdx) - static_cast<std::int64_t>(start)));
      ++FUtf8CurrentIdx;
      return result;
    }
    IncCurrentIdxCheck(bytesAvail);
  }
  const std::int64_t remaining =
      static_cast<std::int64_t>(FUtf8LastIdx) - static_cast<std::int64_t>(start);
  return RecodeResult(ReadString(static_cast<std::int64_t>(start), remaining));
}

std::string TdvTextFileReader::ReadAllText() {
  while (ReadNextChunk() > 0) {
  }
  std::string result = FUtf8Buffer.substr(FUtf8CurrentIdx, FUtf8LastIdx - FUtf8CurrentIdx);
  if (FBomInfo.Encoding != seAnsi && FEncoding != seAnsi &&
      DetectBufferCharset(result, false) == cgUtf8) {
    result = EncodeCodePage(FromUtf8(result), kCodePageAnsi);
  }
  return result;
}

std::string TdvTextFileReader::RecodeResult(std::string result) const {
  if (FBomInfo.Encoding == seAnsi || FEncoding == seAnsi) return result;
  switch (DetectBufferCharset(result, true)) {
    case cgUtf8:
      return EncodeCodePage(FromUtf8(result), kCodePageAnsi);
    case cgGbk:
      return EncodeCodePage(
          DecodeCodePage(EncodeCodePage(DecodeCodePage(result, kCodePageAnsi), kCodePageGbk),
                         kCodePageGbk),
          kCodePageAnsi);
    case cgBig5:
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

void TdvTextFileReader::SetEncoding(TsdStringEncoding value) {
  FBomInfo.Encoding = value;
  FEncoding = value;
}

void TdvTextFileReader::SetCodePage(std::int32_t value) {
  FCodePage = value;
  EncodeChunk();
}

}  // namespace orvell::text
