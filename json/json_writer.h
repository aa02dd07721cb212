// Writing JSON text: the output buffer, string escaping, and the number texts
// shared by the writer, the reader and the catalog's record reading.
//
// The writer emits no white space and only 7-bit ASCII: every UTF-16 code
// unit outside 32..126 is written as a \uXXXX escape (upper-case hex).
//
// Numbers:
//   integers   decimal, '-' first when negative, no leading zeros.
//   doubles    general format with at most 15 significant digits, '.' as the
//              decimal separator, no digit grouping. The exponent form is used
//              when the decimal exponent is below -4 or at least 15, written as
//              'E', a '-' only when negative, and no leading zeros:
//              1E15, 1.5E-7, -2.5E300. Negative zero is written "0". The
//              doubles nearest the largest one, which 15 digits would round
//              past it, are written 1.79769313486231E308 (with their sign).
//              Text written this way reads back (ParseJson) to the same 15
//              digits; a double that needs 16 or 17 digits comes back as the
//              nearest 15-digit value.
//   NaN and infinities have no JSON text; the writer puts null in their place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvell::json {

// The number format used to read and write floating-point numbers.
struct FloatFormat {
  char decimal_separator;
  char exponent_char;
  int precision;  // significant digits written
};

inline constexpr FloatFormat kJsonFloatFormat{'.', 'E', 15};

// The writer's output: a byte block with a write cursor. It starts at 50,000
// bytes and grows by 50,000 bytes whenever a byte does not fit.
class TextBuffer {
 public:
  static constexpr std::size_t kGrowStep = 50000;

  TextBuffer();
  ~TextBuffer();
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  void Append(char c) {
    if (size_ == capacity_) Grow();
    data_[size_++] = c;
  }
  // A run longer than the room left is copied in pieces across growths.
  void Append(std::string_view text);

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return capacity_; }
  // The text written so far.
  std::string Text() const { return std::string(data_, size_); }

 private:
  void Grow();

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// Appends `text` in double quotes with the escapes described above.
void WriteJsonString(std::u16string_view text, TextBuffer& buffer);

// Decimal text of an integer, written two digits at a time from a table.
std::string Int64ToText(std::int64_t value);
void WriteInt64(std::int64_t value, TextBuffer& buffer);

// A double in `format` (see the top of this file). NaN and
// infinities give "NAN", "INF" and "-INF".
std::string FloatToText(double value, const FloatFormat& format = kJsonFloatFormat);

}  // namespace orvell::json
