// Test helpers: data file bytes built by hand, and streams that misbehave.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "datafile/data_file.h"
#include "datafile/data_file_format.h"
#include "datafile/stream.h"

namespace orvell::datafile::testing {

using Bytes = std::vector<uint8_t>;

inline Bytes FileHeaderBytes(char16_t m0 = u'd', char16_t m1 = u'v', int32_t version = 1) {
  Bytes b(8);
  EncodeFixed16(b.data(), m0);
  EncodeFixed16(b.data() + 2, m1);
  EncodeInt32(b.data() + 4, version);
  return b;
}

inline Bytes Utf16Data(std::u16string_view text, bool zero = true) {
  Bytes b(text.size() * 2 + (zero ? 2 : 0));
  for (size_t i = 0; i < text.size(); ++i) EncodeFixed16(b.data() + 2 * i, text[i]);
  return b;
}

struct EntrySpec {
  EntrySpec(std::u16string k, Bytes d, int32_t i = kEntryId, std::optional<int64_t> s = {},
            double u = 1.5)
      : key(std::move(k)), data(std::move(d)), id(i), size(s), update(u) {}
  std::u16string key;
  Bytes data;
  int32_t id;
  std::optional<int64_t> size;  // the Size field; data.size() when not set
  double update;
};

inline void AppendEntry(Bytes& file, const EntrySpec& e) {
  EntryHeader h;
  h.id = e.id;
  for (size_t i = 0; i < e.key.size() && i < h.key.size(); ++i) h.key[i] = e.key[i];
  h.size = static_cast<int32_t>(e.size.value_or(static_cast<int64_t>(e.data.size())));
  h.update = e.update;
  uint8_t raw[kEntryHeaderSize];
  EncodeEntryHeader(raw, h);
  file.insert(file.end(), raw, raw + kEntryHeaderSize);
  file.insert(file.end(), e.data.begin(), e.data.end());
}

inline Bytes FileOf(const std::vector<EntrySpec>& entries) {
  Bytes file = FileHeaderBytes();
  for (const auto& e : entries) AppendEntry(file, e);
  return file;
}

// A string entry as the data file writes it.
inline EntrySpec Str(std::u16string key, std::u16string_view value, double update = 1.5) {
  return EntrySpec{std::move(key), Utf16Data(value), kEntryId, std::nullopt, update};
}

// Opens `bytes` as an existing file held in memory.
template <typename File = KeyedFile>
std::unique_ptr<File> OpenBytes(Bytes bytes) {
  auto file = std::make_unique<File>();
  file->LoadFromStream(std::make_unique<MemoryStream>(std::move(bytes)));
  return file;
}

inline const Bytes& BytesOf(KeyedFile& file) {
  return static_cast<MemoryStream*>(file.stream())->Bytes();
}

// A memory stream that accepts only `budget` more bytes of writing, then
// writes short (as a full disk does).
class FailingStream : public MemoryStream {
 public:
  explicit FailingStream(std::vector<uint8_t> bytes, int64_t budget)
      : MemoryStream(std::move(bytes)), budget_(budget) {}
  int64_t Write(const void* buffer, int64_t count) override {
    const int64_t n = std::max<int64_t>(0, std::min(count, budget_));
    budget_ -= n;
    return MemoryStream::Write(buffer, n);
  }
  void SetBudget(int64_t budget) { budget_ = budget; }

 private:
  int64_t budget_;
};

}  // namespace orvell::datafile::testing
