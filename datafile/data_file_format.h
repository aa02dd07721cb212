// The keyed data file layout (the catalog book.json is one of these).
//
// All integers are little-endian, all text UTF-16LE.
//
//   offset 0                                                      8
//   +------------+------------+-------------------------------+
//   | 'd' 64 00  | 'v' 76 00  | version (int32), 1            |   file header
//   +------------+------------+-------------------------------+
//   | entry | entry | entry | ...                     (to the end of the file,
//                                                      no gap, no index, no trailer)
//
// One entry = an 88-byte entry header followed by Size bytes of data:
//
//   0          4                                 76         80              88
//   +----------+---------------------------------+----------+---------------+------------
//   | Id = 293 | key: 36 UTF-16LE units,         | Size     | Update        | data ...
//   | 25 01 00 | zero-terminated (<= 35 chars),  | (int32)  | (double, day  | (Size bytes)
//   | 00       | units after the zero: no meaning|          |  count)       |
//   +----------+---------------------------------+----------+---------------+------------
//
// An entry whose key starts with a zero unit is blank: readers skip its data
// and neither index, list nor count it. Nothing here writes blank entries.
//
// String values are their UTF-16LE units plus one zero unit (Size = 2n + 2).
//
// Worked example: a new file holding "version" = "2" is 100 bytes:
//   00: 64 00 76 00 01 00 00 00                         file header
//   08: 25 01 00 00                                     Id
//   0c: 76 00 65 00 72 00 73 00 69 00 6f 00 6e 00 00 00  "version", zero (the rest of
//                                                       the 72-byte key field: zeros)
//   54: 04 00 00 00                                     Size = 4
//   58: <8 bytes: update time>
//   60: 32 00 00 00                                     "2" and its zero unit
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/little_endian.h"

namespace orvell::datafile {

inline constexpr char16_t kMagic0 = u'd';
inline constexpr char16_t kMagic1 = u'v';
inline constexpr int32_t kFileVersion = 1;
inline constexpr int64_t kFileHeaderSize = 8;

inline constexpr int32_t kEntryId = 293;  // 0x125
inline constexpr int kKeyUnits = 36;      // KeyField: 35 characters + zero unit
inline constexpr int kMaxKeyLength = kKeyUnits - 1;
inline constexpr int64_t kEntryHeaderSize = 88;

// Offsets inside the entry header.
inline constexpr int kIdOffset = 0;
inline constexpr int kKeyOffset = 4;
inline constexpr int kSizeOffset = 76;
inline constexpr int kUpdateOffset = 80;

using KeyField = std::array<char16_t, kKeyUnits>;

// The 88-byte entry header.
struct EntryHeader {
  int32_t id = kEntryId;
  KeyField key{};  // zero-filled after the terminator when written here
  int32_t size = 0;
  double update = 0;  // a day count
};

// The key of a key field: its units up to the first zero unit (all 36 when
// there is none).
inline std::u16string KeyOfField(const KeyField& field) {
  size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return std::u16string(field.data(), n);
}

// A key field holding `key` (at most kMaxKeyLength units; longer keys are the
// caller's error and are cut here), zero-filled behind it.
inline KeyField FieldOfKey(std::u16string_view key) {
  KeyField field{};
  const size_t n = key.size() < size_t(kMaxKeyLength) ? key.size() : size_t(kMaxKeyLength);
  for (size_t i = 0; i < n; ++i) field[i] = key[i];
  return field;
}

inline void EncodeFileHeader(uint8_t* dst) {
  EncodeFixed16(dst, kMagic0);
  EncodeFixed16(dst + 2, kMagic1);
  EncodeInt32(dst + 4, kFileVersion);
}

inline void EncodeEntryHeader(uint8_t* dst, const EntryHeader& h) {
  EncodeInt32(dst + kIdOffset, h.id);
  for (int i = 0; i < kKeyUnits; ++i) EncodeFixed16(dst + kKeyOffset + 2 * i, h.key[i]);
  EncodeInt32(dst + kSizeOffset, h.size);
  EncodeDouble(dst + kUpdateOffset, h.update);
}

inline EntryHeader DecodeEntryHeader(const uint8_t* src) {
  EntryHeader h;
  h.id = DecodeInt32(src + kIdOffset);
  for (int i = 0; i < kKeyUnits; ++i) h.key[i] = DecodeFixed16(src + kKeyOffset + 2 * i);
  h.size = DecodeInt32(src + kSizeOffset);
  h.update = DecodeDouble(src + kUpdateOffset);
  return h;
}

}  // namespace orvell::datafile
