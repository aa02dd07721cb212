#include "json/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <variant>

#include "json/json_model.h"

namespace orvell::json {

namespace {

// "00" "01" ... "99": 200 characters.
constexpr std::array<char, 200> MakeDigitPairs() {
  std::array<char, 200> table{};
  for (int i = 0; i < 100; ++i) {
    table[2 * i] = static_cast<char>('0' + i / 10);
    table[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return table;
}
constexpr std::array<char, 200> kDigitPairs = MakeDigitPairs();

// Writes the digits of `v` so that they end just before `end`; returns the
// first character written.
template <typename U>
char* WriteDigits(U v, char* end) {
  while (v >= 100) {
    const auto pair = static_cast<std::size_t>(v % 100) * 2;
    v /= 100;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  }
  if (v >= 10) {
    const auto pair = static_cast<std::size_t>(v) * 2;
    *--end = kDigitPairs[pair + 1];
    *--end = kDigitPairs[pair];
  } else {
    *--end = static_cast<char>('0' + v);
  }
  return end;
}

// Decimal text of `value` ending just before `end`; 20 characters suffice.
char* Int64Chars(std::int64_t value, char* end) {
  if (value >= 0 && value <= 0x7FFFFFFF) {
    // The common case takes 32-bit divisions.
    return WriteDigits(static_cast<std::uint32_t>(value), end);
  }
  const bool negative = value < 0;
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* begin = WriteDigits(magnitude, end);
  if (negative) *--begin = '-';
  return begin;
}

const char kHex[] = "0123456789ABCDEF";

}  // namespace

// --- TextBuffer ------------------------------------------------------------

TextBuffer::TextBuffer() { Grow(); }

TextBuffer::~TextBuffer() { std::free(data_); }

void TextBuffer::Grow() {
  // Fixed steps, as the catalog writer has always grown; realloc of a large
  // block remaps pages rather than copying them.
  void* grown = std::realloc(data_, capacity_ + kGrowStep);
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<char*>(grown);
  capacity_ += kGrowStep;
}

void TextBuffer::Append(std::string_view text) {
  while (!text.empty()) {
    if (size_ == capacity_) Grow();
    const std::size_t n = std::min(text.size(), capacity_ - size_);
    std::memcpy(data_ + size_, text.data(), n);
    size_ += n;
    text.remove_prefix(n);
  }
}

// --- numbers ---------------------------------------------------------------

std::string Int64ToText(std::int64_t value) {
  char digits[24];
  char* end = digits + sizeof digits;
  return std::string(Int64Chars(value, end), end);
}

void WriteInt64(std::int64_t value, TextBuffer& buffer) {
  char digits[24];
  char* end = digits + sizeof digits;
  char* begin = Int64Chars(value, end);
  buffer.Append(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

std::string FloatToText(double value, const FloatFormat& format) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";  // negative zero too
  // Rounded to 15 digits, the largest doubles would read "1.79769313486232E308",
  // which is beyond every double and could not be read back; they keep the
  // largest 15-digit value that is still a double instead.
  if (std::fabs(value) >= 1.797693134862315e308) {
    std::string text = value < 0 ? "-1" : "1";
    text += format.decimal_separator;
    text += "79769313486231";
    text += format.exponent_char;
    text += "308";
    return text;
  }

  // to_chars in general format follows printf's %.15g: exponent form when the
  // decimal exponent is below -4 or at least the precision, trailing zeros
  // removed. Its exponent reads "e+15" / "e-07"; ours reads "E15" / "E-7".
  char raw[64];
  const auto result =
      std::to_chars(raw, raw + sizeof raw, value, std::chars_format::general, format.precision);
  std::string text;
  text.reserve(static_cast<std::size_t>(result.ptr - raw));
  for (const char* p = raw; p != result.ptr; ++p) {
    if (*p == '.') {
      text += format.decimal_separator;
    } else if (*p == 'e') {
      text += format.exponent_char;
      ++p;
      if (*p == '-') text += '-';
      ++p;
      while (p + 1 != result.ptr && *p == '0') ++p;
      text.append(p, static_cast<std::size_t>(result.ptr - p));
      break;
    } else {
      text += *p;
    }
  }
  return text;
}

// --- strings ---------------------------------------------------------------

void WriteJsonString(std::u16string_view text, TextBuffer& buffer) {
  buffer.Append('"');
  for (const char16_t c : text) {
    switch (c) {
      case 8:
        buffer.Append("\\b");
        break;
      case 9:
        buffer.Append("\\t");
        break;
      case 10:
        buffer.Append("\\n");
        break;
      case 12:
        buffer.Append("\\f");
        break;
      case 13:
        buffer.Append("\\r");
        break;
      case u'"':
        buffer.Append("\\\"");
        break;
      case u'/':
        buffer.Append("\\/");
        break;
      case u'\\':
        buffer.Append("\\\\");
        break;
      default:
        if (c >= 32 && c <= 126) {
          buffer.Append(static_cast<char>(c));
        } else {
          const char escape[6] = {
              '\\',        'u', kHex[(c >> 12) & 15], kHex[(c >> 8) & 15], kHex[(c >> 4) & 15],
              kHex[c & 15]};
          buffer.Append(std::string_view(escape, 6));
        }
    }
  }
  buffer.Append('"');
}

// --- the model's text --------------------------------------------------------

std::string JsonElement::JsonText() const {
  TextBuffer buffer;
  WriteJson(buffer);
  return buffer.Text();
}

void JsonElement::WriteJson(TextBuffer& buffer) const {
  switch (type_) {
    case JsonType::kNull:
      buffer.Append("null");
      break;
    case JsonType::kBool:
      buffer.Append(std::get<bool>(value_) ? "true" : "false");
      break;
    case JsonType::kInt:
      WriteInt64(std::get<std::int64_t>(value_), buffer);
      break;
    case JsonType::kFloat: {
      const double d = std::get<double>(value_);
      buffer.Append(std::isfinite(d) ? FloatToText(d) : "null");
      break;
    }
    case JsonType::kString:
      WriteJsonString(std::get<std::u16string>(value_), buffer);
      break;
    case JsonType::kList:
    case JsonType::kObject:
      throw JsonError("Unsupported data type in TJSONbase.Text");
  }
}

void JsonList::WriteJson(TextBuffer& buffer) const {
  buffer.Append('[');
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) buffer.Append(',');
    items_[i]->WriteJson(buffer);
  }
  buffer.Append(']');
}

void JsonObject::WriteJson(TextBuffer& buffer) const {
  buffer.Append('{');
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) buffer.Append(',');
    WriteJsonString(names_[i], buffer);
    buffer.Append(':');
    items_[i]->WriteJson(buffer);
  }
  buffer.Append('}');
}

}  // namespace orvell::json
