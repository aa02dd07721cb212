// Little-endian encoding and decoding of fixed-size values: the only place in
// the program that assembles or splits bytes. The one big-endian decoder
// serves the byte-order marks that announce UTF-16BE text.
//
// Every function takes a pointer to at least sizeof(value) bytes (the caller
// checks lengths first) and works whatever the host byte order or alignment.
// The `char` overloads are for bytes held in std::string.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace orvell {

inline void EncodeFixed16(uint8_t* dst, uint16_t value) {
  dst[0] = static_cast<uint8_t>(value);
  dst[1] = static_cast<uint8_t>(value >> 8);
}

inline void EncodeFixed32(uint8_t* dst, uint32_t value) {
  for (int i = 0; i < 4; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline void EncodeFixed64(uint8_t* dst, uint64_t value) {
  for (int i = 0; i < 8; ++i) dst[i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint16_t DecodeFixed16(const uint8_t* src) {
  return static_cast<uint16_t>(src[0] | (src[1] << 8));
}

inline uint32_t DecodeFixed32(const uint8_t* src) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | src[i];
  return value;
}

inline uint64_t DecodeFixed64(const uint8_t* src) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | src[i];
  return value;
}

inline void EncodeFixed16(char* dst, uint16_t value) {
  EncodeFixed16(reinterpret_cast<uint8_t*>(dst), value);
}
inline uint16_t DecodeFixed16(const char* src) {
  return DecodeFixed16(reinterpret_cast<const uint8_t*>(src));
}

// The most significant byte first.
inline uint16_t DecodeBigEndian16(const uint8_t* src) {
  return static_cast<uint16_t>((src[0] << 8) | src[1]);
}

inline int16_t DecodeInt16(const uint8_t* src) { return static_cast<int16_t>(DecodeFixed16(src)); }

inline void EncodeInt32(uint8_t* dst, int32_t value) {
  EncodeFixed32(dst, static_cast<uint32_t>(value));
}
inline int32_t DecodeInt32(const uint8_t* src) { return static_cast<int32_t>(DecodeFixed32(src)); }

inline int64_t DecodeInt64(const uint8_t* src) { return static_cast<int64_t>(DecodeFixed64(src)); }

// IEEE 754 binary32 and binary64, stored as their bit patterns in
// little-endian order.
inline float DecodeFloat(const uint8_t* src) { return std::bit_cast<float>(DecodeFixed32(src)); }

inline void EncodeDouble(uint8_t* dst, double value) {
  EncodeFixed64(dst, std::bit_cast<uint64_t>(value));
}
inline double DecodeDouble(const uint8_t* src) { return std::bit_cast<double>(DecodeFixed64(src)); }

}  // namespace orvell
