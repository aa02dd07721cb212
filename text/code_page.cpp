#include "text/code_page.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/unicode.h"

namespace orvell::text {
namespace {

std::atomic<int> g_ansi_code_page{kCodePageGbk};

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(int code_page) {
  std::string names[3];
  if (code_page == kCodePageGbk) {
    names[0] = "windows-936-2000";
  } else if (code_page == kCodePageBig5) {
    names[0] = "windows-950-2000";
  } else {
    names[0] = "windows-" + std::to_string(code_page);
    names[1] = "cp" + std::to_string(code_page);
    names[2] = "ibm-" + std::to_string(code_page);
  }
  for (const std::string& name : names) {
    if (name.empty()) continue;
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter(ucnv_open(name.c_str(), &status));
    if (U_FAILURE(status) || !converter) continue;
    // ICU would otherwise pick the code page's own substitution byte (0x1A
    // in several tables); the default character of these files is "?".
    status = U_ZERO_ERROR;
    ucnv_setSubstChars(converter.get(), "?", 1, &status);
    if (U_FAILURE(status)) continue;
    return converter;
  }
  return nullptr;
}

// The converters of this thread, opened on first use. A converter holds
// conversion state, so it must not be shared between threads.
UConverter* Converter(int code_page) {
  thread_local std::unordered_map<int, ConverterPtr> cache;
  auto found = cache.find(code_page);
  if (found != cache.end()) return found->second.get();
  ConverterPtr converter = OpenConverter(code_page);
  if (!converter) {
    throw CodePageError("Unsupported code page " + std::to_string(code_page));
  }
  UConverter* raw = converter.get();
  cache.emplace(code_page, std::move(converter));
  return raw;
}

int Resolve(int code_page) { return code_page == kCodePageAnsi ? AnsiCodePage() : code_page; }

std::u16string DecodeWithIcu(std::string_view bytes, int code_page) {
  if (bytes.empty()) return {};
  UConverter* converter = Converter(code_page);
  // One byte never gives more than one UTF-16 unit in the double-byte code
  // pages; the retry covers tables that map a byte to a surrogate pair.
  std::u16string out(bytes.size(), u'\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                   bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(length), u'\0');
      continue;
    }
    if (U_FAILURE(status)) {
      throw CodePageError("Cannot decode code page " + std::to_string(code_page));
    }
    out.resize(static_cast<size_t>(length));
    return out;
  }
}

// The table entry of the bytes `first` then `second`: second << 8 | first,
// the two bytes read as one little-endian 16-bit number, so that the decode
// loop reads a pair's index with one load.
constexpr size_t PairIndex(unsigned first, unsigned second) {
  return static_cast<size_t>(second << 8 | first);
}

// The table index of the two bytes at `p`.
inline size_t PairIndexAt(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint16_t both;
    std::memcpy(&both, p, sizeof both);
    return both;
  } else {
    return PairIndex(p[0], p[1]);
  }
}

// The decoding table of a code page of one- and two-byte characters, built
// from what ICU's converter gives for each byte alone and for every pair of
// bytes; decoding with it gives what ICU gives for any input (the tests
// compare them for every pair and for invalid and cut-off sequences).
//
// ICU decodes such a code page one character at a time, and what it does at
// a byte depends only on that byte and the next: the pair gives one unit and
// either both bytes are consumed (a two-byte character, or an invalid one
// ICU substitutes whole) or only the first (a character of its own, or a
// lead byte whose next byte cannot follow it; the next byte then starts the
// next character). The last byte of the input gives what it gives alone (a
// lead byte there is cut off and substituted). A code page whose ICU results
// do not fit this form (more than two bytes to a character, or a byte or
// pair giving more than one unit) has no table and is decoded by ICU.
struct DecodeTable {
  static constexpr uint32_t kTwoBytes = 0x10000;
  // Entry PairIndex(first, second): the unit, with kTwoBytes when both bytes
  // are consumed.
  std::vector<uint32_t> pair = std::vector<uint32_t>(0x10000);
  // Each byte decoded alone, as the last byte of the input.
  std::array<char16_t, 256> alone{};
  // Bytes 00 to 7F are characters of their own, each its own code.
  bool ascii_self = false;
};

// ICU's decoding of up to two bytes into `units` (room for 4); the number of
// units, or -1 on failure. No allocation: the table is built from 65,792 of
// these.
int DecodeFew(UConverter* converter, const char* bytes, int size, char16_t* units) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucnv_toUChars(converter, reinterpret_cast<UChar*>(units), 4, bytes, size, &status);
  return U_FAILURE(status) ? -1 : length;
}

// Builds the table from ICU's own results; null when the code page does not
// fit the form above.
std::unique_ptr<const DecodeTable> BuildDecodeTable(int code_page) {
  UConverter* converter = Converter(code_page);
  if (ucnv_getMaxCharSize(converter) > 2 || ucnv_getMinCharSize(converter) != 1) return nullptr;
  auto table = std::make_unique<DecodeTable>();
  char16_t units[4];
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    if (DecodeFew(converter, &byte, 1, units) != 1) return nullptr;
    table->alone[static_cast<size_t>(b)] = units[0];
  }
  table->ascii_self = true;
  for (int first = 0; first < 256; ++first) {
    bool is_lead = false;
    for (int second = 0; second < 256; ++second) {
      const char bytes[2] = {static_cast<char>(first), static_cast<char>(second)};
      const int length = DecodeFew(converter, bytes, 2, units);
      uint32_t& entry = table->pair[PairIndex(first, second)];
      if (length == 1) {
        entry = units[0] | DecodeTable::kTwoBytes;
        is_lead = true;
      } else if (length == 2 && units[1] == table->alone[static_cast<size_t>(second)]) {
        // The first byte alone, then the second as a character of its own.
        entry = units[0];
      } else {
        return nullptr;
      }
    }
    // A byte that starts no two-byte character must decode the same before
    // any next byte as alone, or the table would not say what ICU does.
    for (int second = 0; !is_lead && second < 256; ++second) {
      if (table->pair[PairIndex(first, second)] != table->alone[static_cast<size_t>(first)])
        return nullptr;
    }
    if (first < 0x80 && (is_lead || table->alone[static_cast<size_t>(first)] != first))
      table->ascii_self = false;
  }
  return table;
}

// The decoding table of a code page, built once per process on first use
// (null when the code page has none). Tables are read-only once built.
const DecodeTable* TableFor(int code_page) {
  static std::mutex mutex;
  static std::unordered_map<int, std::unique_ptr<const DecodeTable>> tables;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = tables.find(code_page);
  if (found == tables.end()) {
    found = tables.emplace(code_page, BuildDecodeTable(code_page)).first;
  }
  return found->second.get();
}

// The code page of the last table looked up on this thread, so that the
// pages of an import, all in one code page, take no lock.
const DecodeTable* CachedTableFor(int code_page) {
  thread_local int last_code_page = -1;
  thread_local const DecodeTable* last_table = nullptr;
  if (code_page != last_code_page) {
    last_table = TableFor(code_page);
    last_code_page = code_page;
  }
  return last_table;
}

// Decodes into `out`, room for one unit a byte (every byte gives at most
// one); returns the units written.
size_t DecodeWithTable(std::string_view bytes, const DecodeTable& table, char16_t* const out) {
  char16_t* o = out;
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  const uint32_t* pair = table.pair.data();
  const bool ascii_self = table.ascii_self;
  // Runs of ASCII and runs of two-byte characters each in a loop of its own
  // that leaves by a branch: the next position is then known before the
  // table entry is loaded, instead of waiting for it.
  size_t i = 0;
  while (i + 1 < n) {
    if (ascii_self && s[i] < 0x80) {
#if defined(__SSE2__)
      // Sixteen bytes at a time, widened whole: the units past the run
      // (at most the sixteen the bytes can give) are written over next.
      const __m128i zero = _mm_setzero_si128();
      while (i + 16 <= n) {
        const __m128i bytes16 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes16, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes16, zero));
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes16));
        const size_t run = high == 0 ? 16 : static_cast<size_t>(__builtin_ctz(high));
        i += run;
        o += run;
        if (run < 16) break;
      }
      if (i + 1 >= n || s[i] >= 0x80) continue;
#endif
      do {
        *o++ = s[i++];
      } while (i < n && s[i] < 0x80);
      continue;
    }
    // Two characters a step while both are pairs (most of a Chinese page);
    // else one. A byte that starts no pair (ASCII among them) is decoded
    // here too, as the table says, and ends the run.
    for (;;) {
      while (i + 3 < n) {
        const uint32_t first = pair[PairIndexAt(s + i)];
        const uint32_t second = pair[PairIndexAt(s + i + 2)];
        if ((first & second & DecodeTable::kTwoBytes) == 0) break;
        o[0] = static_cast<char16_t>(first);
        o[1] = static_cast<char16_t>(second);
        o += 2;
        i += 4;
      }
      if (i + 1 >= n) break;
      const uint32_t entry = pair[PairIndexAt(s + i)];
      *o++ = static_cast<char16_t>(entry);
      if ((entry & DecodeTable::kTwoBytes) == 0) {
        ++i;
        break;
      }
      i += 2;
    }
  }
  if (i < n) *o++ = table.alone[s[i]];
  return static_cast<size_t>(o - out);
}

std::u16string Decode(std::string_view bytes, int code_page) {
  if (code_page == kCodePageUtf8) return FromUtf8(bytes);
  if (bytes.empty()) return {};
  if (const DecodeTable* table = CachedTableFor(code_page)) {
    std::u16string out(bytes.size(), u'\0');
    out.resize(DecodeWithTable(bytes, *table, out.data()));
    return out;
  }
  return DecodeWithIcu(bytes, code_page);
}

std::string Encode(std::u16string_view text, int code_page) {
  if (code_page == kCodePageUtf8) return ToUtf8(text);
  if (text.empty()) return {};
  UConverter* converter = Converter(code_page);
  std::string out(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(converter)), '\0');
  for (;;) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                     text.data(), static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) {
      throw CodePageError("Cannot encode code page " + std::to_string(code_page));
    }
    out.resize(static_cast<size_t>(length));
    return out;
  }
}

// The simplified/traditional mapping of this thread; transliterators keep
// internal state while they run, so each thread has its own.
icu::Transliterator& ChineseMapping(bool to_traditional) {
  struct Pair {
    std::unique_ptr<icu::Transliterator> to_hant, to_hans;
  };
  thread_local Pair pair;
  std::unique_ptr<icu::Transliterator>& slot = to_traditional ? pair.to_hant : pair.to_hans;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Transliterator::createInstance(to_traditional ? "Hans-Hant" : "Hant-Hans",
                                                   UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !slot) {
      slot.reset();
      throw CodePageError("The Chinese character mapping is not available");
    }
  }
  return *slot;
}

std::u16string MapChinese(const std::u16string& text, bool to_traditional) {
  icu::UnicodeString buffer(text.data(), static_cast<int32_t>(text.size()));
  ChineseMapping(to_traditional).transliterate(buffer);
  return std::u16string(buffer.getBuffer(), static_cast<size_t>(buffer.length()));
}

}  // namespace

void SetAnsiCodePage(int code_page) {
  if (code_page == kCodePageAnsi) throw CodePageError("Unsupported code page 0");
  if (code_page != kCodePageUtf8) Converter(code_page);  // throws when unknown
  g_ansi_code_page.store(code_page, std::memory_order_relaxed);
}

int AnsiCodePage() { return g_ansi_code_page.load(std::memory_order_relaxed); }

LocaleLanguage ThreadLocale() {
  switch (AnsiCodePage()) {
    case kCodePageGbk:
      return {kLangChinese, kSubLangChinesePrc};
    case kCodePageBig5:
      return {kLangChinese, kSubLangChineseTaiwan};
    default:
      return {0, 0};
  }
}

std::u16string DecodeCodePage(std::string_view bytes, int code_page) {
  return Decode(bytes, Resolve(code_page));
}

std::u16string_view DecodeCodePageInto(std::string_view bytes, int code_page,
                                       std::u16string& buffer) {
  const int resolved = Resolve(code_page);
  const DecodeTable* table = resolved == kCodePageUtf8 ? nullptr : CachedTableFor(resolved);
  if (table == nullptr) {
    buffer = Decode(bytes, resolved);
    return buffer;
  }
  if (buffer.size() < bytes.size()) buffer.resize(bytes.size());
  return std::u16string_view(buffer.data(), DecodeWithTable(bytes, *table, buffer.data()));
}

std::string EncodeCodePage(std::u16string_view text, int code_page) {
  return Encode(text, Resolve(code_page));
}

std::u16string DecodeCodePageWithIcu(std::string_view bytes, int code_page) {
  const int resolved = Resolve(code_page);
  if (resolved == kCodePageUtf8) return FromUtf8(bytes);
  return DecodeWithIcu(bytes, resolved);
}

bool HasDecodeTable(int code_page) {
  const int resolved = Resolve(code_page);
  if (resolved == kCodePageUtf8) return false;
  Converter(resolved);  // throws when unknown
  return TableFor(resolved) != nullptr;
}

std::u16string AnsiToWide(std::string_view bytes, int code_page) {
  return Decode(bytes.substr(0, bytes.find('\0')), Resolve(code_page));
}

std::string WideToAnsi(std::u16string_view text, int code_page) {
  return Encode(text.substr(0, text.find(u'\0')), Resolve(code_page));
}

std::string GbkToBig5(std::string_view gbk) {
  std::u16string wide = Decode(gbk, kCodePageGbk);
  return Encode(MapChinese(wide, true), kCodePageBig5);
}

std::string Big5ToGbk(std::string_view big5) {
  // Through 936 bytes first, as the mapping to simplified characters works on
  // 936 text: a traditional character that 936 lacks is already "?" there.
  std::u16string wide = Decode(Encode(Decode(big5, kCodePageBig5), kCodePageGbk), kCodePageGbk);
  return Encode(MapChinese(wide, false), kCodePageGbk);
}

}  // namespace orvell::text
