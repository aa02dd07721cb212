/*
 * Checks the byte order of the encoders and decoders against byte lists written out by hand,
 * besides round trips, which alone would also pass if both directions shared the same wrong order.
 */
#include "base/little_endian.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace orvell {
namespace {

TEST(LittleEndian, FixedWidthValuesAndTheirBytes) {
  // The bytes run from the lowest address up; entries past width are zero and are not compared.
  struct Case {
    const char* name;
    uint64_t value;
    int width;
    std::array<uint8_t, 8> bytes;
  };
  const Case cases[] = {
      {"16 zero", 0, 2, {0x00, 0x00}},
      {"16 low byte first", 0x1234, 2, {0x34, 0x12}},
      {"16 high bit", 0xFEFF, 2, {0xFF, 0xFE}},
      {"32 low byte first", 0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
      {"32 all ones", 0xFFFFFFFF, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"64 low byte first",
       0x0102030405060708,
       8,
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
      {"64 high bit only", uint64_t{1} << 63, 8, {0, 0, 0, 0, 0, 0, 0, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One byte in front so that the value sits at an odd address.
    std::array<uint8_t, 9> buffer{};
    uint8_t* at = buffer.data() + 1;
    switch (c.width) {
      case 2:
        EncodeFixed16(at, static_cast<uint16_t>(c.value));
        EXPECT_EQ(DecodeFixed16(at), c.value);
        break;
      case 4:
        EncodeFixed32(at, static_cast<uint32_t>(c.value));
        EXPECT_EQ(DecodeFixed32(at), c.value);
        break;
      default:
        EncodeFixed64(at, c.value);
        EXPECT_EQ(DecodeFixed64(at), c.value);
        break;
    }
    for (int i = 0; i < c.width; ++i) EXPECT_EQ(at[i], c.bytes[i]) << "byte " << i;
    EXPECT_EQ(buffer[0], 0) << "wrote before the value";
    // For width 2 these are indexes 3 to 8, which must keep their initial zero.
    for (std::size_t i = 1 + c.width; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], 0) << "wrote past the value at " << i;
    }
  }
}

TEST(LittleEndian, SignedAndFloatingValues) {
  // In two's complement -2 is FE followed by FF at each width, so one array serves all three
  // decoders.
  const uint8_t minus_two[] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(DecodeInt16(minus_two), -2);
  EXPECT_EQ(DecodeInt32(minus_two), -2);
  EXPECT_EQ(DecodeInt64(minus_two), -2);

  uint8_t bytes[8];
  EncodeInt32(bytes, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(DecodeInt32(bytes), std::numeric_limits<int32_t>::min());
  // The minimum has just its sign bit set, and that sits in the last byte.
  EXPECT_EQ(bytes[3], 0x80);

  // 1.5 is 0x3FF8000000000000 as binary64 and 0x3FC00000 as binary32.
  EncodeDouble(bytes, 1.5);
  const uint8_t double_bytes[] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(bytes[i], double_bytes[i]) << "byte " << i;
  EXPECT_EQ(DecodeDouble(bytes), 1.5);
  const uint8_t float_bytes[] = {0, 0, 0xC0, 0x3F};
  EXPECT_EQ(DecodeFloat(float_bytes), 1.5f);
}

TEST(LittleEndian, BigEndianAndCharBytes) {
  const uint8_t mark[] = {0xFE, 0xFF};
  // The same two bytes read as FEFF or FFFE depending on the order, which is how a byte-order mark
  // tells the two apart.
  EXPECT_EQ(DecodeBigEndian16(mark), 0xFEFF);
  EXPECT_EQ(DecodeFixed16(mark), 0xFFFE);

  std::string text(2, '\0');
  // Both bytes are above 0x7F, so a sign extension would show if plain char were used in the
  // arithmetic.
  EncodeFixed16(text.data(), 0x96FE);
  EXPECT_EQ(text, std::string("\xFE\x96"));
  EXPECT_EQ(DecodeFixed16(text.data()), 0x96FE);
}

}  // namespace
}  // namespace orvell
