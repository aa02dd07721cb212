#include "json/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "base/ascii.h"
#include "base/unicode.h"
#include "json/json_writer.h"

namespace orvell::json {

namespace {

static_assert(kJsonFloatFormat.decimal_separator == '.',
              "number reading below assumes a full stop");

bool IsWhite(char16_t c) { return c == 9 || c == 10 || c == 13 || c == 32; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHex(char16_t c) {
  return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
int HexValue(char16_t c) {
  if (IsDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}

std::string At(std::size_t position) { return std::to_string(position); }

[[noreturn]] void Fail(const std::string& message) { throw JsonError(message); }

// The decimal exponent of the first non-zero digit of a number's text as
// Number takes it ('-', digits, '.', digits, 'e' or 'E', a sign, digits):
// 0 for "1.5", -3 for "0.0012", 3 for "15e2". An exponent is clamped far
// beyond the range of double, so no text can overflow the sum.
std::int64_t DecimalMagnitude(std::string_view text) {
  constexpr std::int64_t kFar = 1000000000;
  std::size_t i = text[0] == '-' ? 1 : 0;
  std::int64_t magnitude = -1;
  bool significant = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    significant = significant || text[i] != '0';
    if (significant) ++magnitude;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      significant = significant || text[i] != '0';
      if (!significant) --magnitude;
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    std::int64_t exponent = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i)
      exponent = std::min<std::int64_t>(exponent * 10 + (text[i] - '0'), kFar);
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude;
}

// from_chars reads the same text whatever the process locale, rounding to
// the nearest double; subnormals are values. It reports out of range for a
// non-zero number nearer to zero than half the smallest subnormal, which
// reads as zero of the number's sign, and for one beyond the largest double,
// which has no double.
double ToDouble(const std::string& text) {
  double value = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (end == last) {
    if (error == std::errc()) return value;
    if (error == std::errc::result_out_of_range && DecimalMagnitude(text) < 0)
      return text[0] == '-' ? -0.0 : 0.0;
  }
  Fail("'" + text + "' is not a valid floating point value");
}

std::int64_t ToInt64(const std::string& text) {
  const bool negative = text[0] == '-';
  std::size_t i = negative ? 1 : 0;
  if (i == text.size()) Fail("'" + text + "' is not a valid integer value");
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  std::uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const unsigned digit = static_cast<unsigned>(text[i] - '0');
    if (magnitude > (limit - digit) / 10) Fail("'" + text + "' is not a valid integer value");
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

class Reader {
 public:
  explicit Reader(std::u16string_view text) : s_(text.substr(0, text.find(u'\0'))) {}

  std::unique_ptr<JsonElement> Document() {
    SkipWhite();
    if (AtEnd()) return nullptr;
    std::unique_ptr<JsonElement> root;
    if (s_[i_] == u'[') {
      root = List(nullptr);
    } else if (s_[i_] == u'{') {
      root = Object(nullptr);
    } else {
      Unexpected(i_);
    }
    SkipWhite();
    if (!AtEnd()) Unexpected(i_);
    return root;
  }

 private:
  bool AtEnd() const { return i_ >= s_.size(); }
  void SkipWhite() {
    while (i_ < s_.size() && IsWhite(s_[i_])) ++i_;
  }

  [[noreturn]] void Unexpected(std::size_t at) const {
    Fail("Unexpected character at position " + At(at) + " - " + ToUtf8(s_.substr(at, 20)));
  }
  [[noreturn]] static void EmptyElement(std::size_t at) {
    Fail("Empty element at position " + At(at));
  }

  void Enter(std::size_t at) {
    if (++depth_ > kMaxJsonDepth)
      Fail("Nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels at position " +
           At(at));
  }

  // A value at i_ (white space already skipped); nullptr when there is none
  // (end of text, or a misspelt literal), with i_ left where it was.
  std::unique_ptr<JsonElement> Value(JsonContainer* parent) {
    if (AtEnd()) return nullptr;
    const char16_t c = s_[i_];
    switch (c) {
      case u'"': {
        auto element = std::make_unique<JsonElement>(parent);
        element->SetValue(JsonValue{Unescaped(String())});
        return element;
      }
      case u'[':
        return List(parent);
      case u'{':
        return Object(parent);
      case u't':
      case u'T':
        return Literal(parent, u"rue", JsonValue{true});
      case u'f':
      case u'F':
        return Literal(parent, u"alse", JsonValue{false});
      case u'n':
      case u'N':
        return Literal(parent, u"ull", JsonValue{});
      default:
        if (c == u'-' || IsDigit(c)) return Number(parent);
        Unexpected(i_);
    }
  }

  // The letters after the first one, in either case; nothing after them is
  // looked at.
  std::unique_ptr<JsonElement> Literal(JsonContainer* parent, std::u16string_view rest,
                                       const JsonValue& value) {
    if (s_.size() - i_ - 1 < rest.size()) return nullptr;
    for (std::size_t k = 0; k < rest.size(); ++k)
      if (AsciiLower(s_[i_ + 1 + k]) != rest[k]) return nullptr;
    i_ += 1 + rest.size();
    auto element = std::make_unique<JsonElement>(parent);
    element->SetValue(value);
    return element;
  }

  std::unique_ptr<JsonElement> Number(JsonContainer* parent) {
    const std::size_t start = i_;
    bool is_float = false;
    ++i_;
    SkipDigits();
    if (!AtEnd() && s_[i_] == u'.') {
      ++i_;
      if (AtEnd() || !IsDigit(s_[i_]))
        Fail("Missing fractional part of a floating-point number at position " + At(start));
      SkipDigits();
      is_float = true;
    }
    if (!AtEnd() && (s_[i_] == u'e' || s_[i_] == u'E')) {
      ++i_;
      if (!AtEnd() && (s_[i_] == u'+' || s_[i_] == u'-')) ++i_;
      if (AtEnd() || !IsDigit(s_[i_]))
        Fail("Exponent of the number is not integer at position " + At(start));
      SkipDigits();
      is_float = true;
    }
    // Only ASCII digits, signs, '.', 'e' and 'E' were taken.
    std::string text(i_ - start, '\0');
    for (std::size_t k = start; k < i_; ++k) text[k - start] = static_cast<char>(s_[k]);
    auto element = std::make_unique<JsonElement>(parent);
    if (is_float) {
      element->SetValue(JsonValue{ToDouble(text)});
    } else {
      element->SetValue(JsonValue{ToInt64(text)});
    }
    return element;
  }

  void SkipDigits() {
    while (i_ < s_.size() && IsDigit(s_[i_])) ++i_;
  }

  // The raw text of a string whose opening quote is at i_; i_ ends after
  // the closing quote. A backslash takes the next character, whatever it is.
  std::u16string_view String() {
    const std::size_t start = ++i_;
    while (i_ < s_.size() && s_[i_] != u'"') i_ += (s_[i_] == u'\\') ? 2 : 1;
    if (i_ >= s_.size()) Fail("Unterminated string at position " + At(start));
    const std::u16string_view raw = s_.substr(start, i_ - start);
    ++i_;
    return raw;
  }

  static std::u16string Unescaped(std::u16string_view raw) {
    if (raw.find(u'\\') == std::u16string_view::npos) return std::u16string(raw);
    return JsonUnescape(raw);
  }

  // The elements of a list or object up to `close`. Commas separate them
  // but may be left out; a leading, doubled or trailing comma is an empty
  // element. `read_element` reads one element at i_ into the container.
  template <typename Container, typename ReadElement>
  std::unique_ptr<JsonElement> Elements(std::unique_ptr<Container> container, char16_t close,
                                        ReadElement read_element) {
    Enter(i_);
    ++i_;
    bool comma = false;
    for (;;) {
      SkipWhite();
      if (AtEnd()) Fail("Missing closing bracket for array");
      const char16_t c = s_[i_];
      if (c == u',') {
        if (container->Count() == 0 || comma) EmptyElement(i_);
        comma = true;
        ++i_;
      } else if (c == close) {
        if (comma) EmptyElement(i_);
        ++i_;
        break;
      } else {
        read_element(*container);
        comma = false;
      }
    }
    --depth_;
    return container;
  }

  // A value at i_, or "Empty element" where none starts.
  std::unique_ptr<JsonElement> RequiredValue(JsonContainer* parent) {
    const std::size_t at = i_;
    auto element = Value(parent);
    if (!element) EmptyElement(at);
    return element;
  }

  std::unique_ptr<JsonElement> List(JsonContainer* parent) {
    return Elements(std::make_unique<JsonList>(parent), u']',
                    [this](JsonList& list) { list.Add(RequiredValue(&list)); });
  }

  std::unique_ptr<JsonElement> Object(JsonContainer* parent) {
    return Elements(std::make_unique<JsonObject>(parent), u'}', [this](JsonObject& object) {
      const std::u16string key = Key();
      SkipWhite();
      if (AtEnd() || s_[i_] != u':')
        Fail("Missing property name/value delimiter (:) at position " + At(i_));
      ++i_;
      SkipWhite();
      if (!AtEnd() && (s_[i_] == u',' || s_[i_] == u'}'))
        Fail("Missing property value at position " + At(i_));
      object.Add(key, RequiredValue(&object));
    });
  }

  // A key at i_: quoted, or a run of a-z and '_' that may be followed by
  // spaces, up to the colon (where i_ is left).
  std::u16string Key() {
    const std::size_t start = i_;
    if (s_[i_] == u'"') {
      const std::u16string_view raw = String();
      if (raw.empty()) Fail("Empty property name at position " + At(start + 1));
      return Unescaped(raw);
    }
    if (s_[i_] == u':') Fail("Empty property name at position " + At(start));
    while (i_ < s_.size() && ((s_[i_] >= u'a' && s_[i_] <= u'z') || s_[i_] == u'_')) ++i_;
    const std::size_t end = i_;
    while (i_ < s_.size() && s_[i_] == u' ') ++i_;
    if (AtEnd() || s_[i_] != u':') Fail("Unterminated string at position " + At(start));
    return std::u16string(s_.substr(start, end - start));
  }

  std::u16string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
};

}  // namespace

std::unique_ptr<JsonElement> ParseJson(std::u16string_view text) { return Reader(text).Document(); }

std::u16string JsonUnescape(std::u16string_view raw) {
  std::u16string out;
  out.reserve(raw.size());
  std::size_t i = 0;
  while (i < raw.size()) {
    const char16_t c = raw[i];
    if (c != u'\\') {
      out += c;
      ++i;
      continue;
    }
    if (i + 1 >= raw.size()) {  // a lone backslash at the very end
      out += u'\\';
      break;
    }
    const char16_t e = raw[i + 1];
    switch (e) {
      case u'"':
      case u'/':
      case u'\\':
        out += e;
        i += 2;
        continue;
      case u'b':
        out += u'\b';
        i += 2;
        continue;
      case u'f':
        out += u'\f';
        i += 2;
        continue;
      case u'n':
        out += u'\n';
        i += 2;
        continue;
      case u'r':
        out += u'\r';
        i += 2;
        continue;
      case u't':
        out += u'\t';
        i += 2;
        continue;
      case u'u':
        break;
      default:  // unknown escape: one backslash, the letter is dropped
        out += u'\\';
        i += 2;
        continue;
    }
    const std::size_t u = i + 1;
    if (raw.size() - (u + 1) < 4) {  // too short to be an escape: kept as text
      out += u"\\u";
      i = u + 1;
      continue;
    }
    char16_t unit = 0;
    for (std::size_t k = u + 1; k <= u + 4; ++k) {
      if (!IsHex(raw[k]))
        Fail("Invalid UNICODE escape sequence at position " + std::to_string(u + 1) + " in \"" +
             ToUtf8(raw) + "\"");
      unit = static_cast<char16_t>(unit * 16 + HexValue(raw[k]));
    }
    out += unit;
    i = u + 5;
  }
  return out;
}

}  // namespace orvell::json
