#include "text/code_page.h"

#include <unicode/translit.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <atomic>
#include <memory>
#include <unordered_map>

#include "base/unicode.h"

namespace orvell::text {
namespace {

std::atomic<int> g_ansiCodePage{kCodePageGbk};

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPtr OpenConverter(int codePage) {
  std::string names[3];
  if (codePage == kCodePageGbk) {
    names[0] = "windows-936-2000";
  } else if (codePage == kCodePageBig5) {
    names[0] = "windows-950-2000";
  } else {
    names[0] = "windows-" + std::to_string(codePage);
    names[1] = "cp" + std::to_string(codePage);
    names[2] = "ibm-" + std::to_string(codePage);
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
UConverter* Converter(int codePage) {
  thread_local std::unordered_map<int, ConverterPtr> cache;
  auto found = cache.find(codePage);
  if (found != cache.end()) return found->second.get();
  ConverterPtr converter = OpenConverter(codePage);
  if (!converter) {
    throw ECodePageError("Unsupported code page " + std::to_string(codePage));
  }
  UConverter* raw = converter.get();
  cache.emplace(codePage, std::move(converter));
  return raw;
}

int Resolve(int codePage) { return codePage == kCodePageAnsi ? AnsiCodePage() : codePage; }

std::u16string Decode(std::string_view bytes, int codePage) {
  if (codePage == kCodePageUtf8) return FromUtf8(bytes);
  if (bytes.empty()) return {};
  UConverter* converter = Converter(codePage);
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
      throw ECodePageError("Cannot decode code page " + std::to_string(codePage));
    }
    out.resize(static_cast<size_t>(length));
    return out;
  }
}

std::string Encode(std::u16string_view text, int codePage) {
  if (codePage == kCodePageUtf8) return ToUtf8(text);
  if (text.empty()) return {};
  UConverter* converter = Converter(codePage);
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
      throw ECodePageError("Cannot encode code page " + std::to_string(codePage));
    }
    out.resize(static_cast<size_t>(length));
    return out;
  }
}

// The simplified/traditional mapping of this thread; transliterators keep
// internal state while they run, so each thread has its own.
icu::Transliterator& ChineseMapping(bool toTraditional) {
  struct Pair {
    std::unique_ptr<icu::Transliterator> toHant, toHans;
  };
  thread_local Pair pair;
  std::unique_ptr<icu::Transliterator>& slot = toTraditional ? pair.toHant : pair.toHans;
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Transliterator::createInstance(toTraditional ? "Hans-Hant" : "Hant-Hans",
                                                   UTRANS_FORWARD, status));
    if (U_FAILURE(status) || !slot) {
      slot.reset();
      throw ECodePageError("The Chinese character mapping is not available");
    }
  }
  return *slot;
}

std::u16string MapChinese(const std::u16string& text, bool toTraditional) {
  icu::UnicodeString buffer(text.data(), static_cast<int32_t>(text.size()));
  ChineseMapping(toTraditional).transliterate(buffer);
  return std::u16string(buffer.getBuffer(), static_cast<size_t>(buffer.length()));
}

}  // namespace

void SetAnsiCodePage(int codePage) {
  if (codePage == kCodePageAnsi) throw ECodePageError("Unsupported code page 0");
  if (codePage != kCodePageUtf8) Converter(codePage);  // throws when unknown
  g_ansiCodePage.store(codePage, std::memory_order_relaxed);
}

int AnsiCodePage() { return g_ansiCodePage.load(std::memory_order_relaxed); }

TLocaleLanguage ThreadLocale() {
  switch (AnsiCodePage()) {
    case kCodePageGbk:
      return {kLangChinese, kSubLangChinesePrc};
    case kCodePageBig5:
      return {kLangChinese, kSubLangChineseTaiwan};
    default:
      return {0, 0};
  }
}

std::u16string DecodeCodePage(std::string_view bytes, int codePage) {
  return Decode(bytes, Resolve(codePage));
}

std::string EncodeCodePage(std::u16string_view text, int codePage) {
  return Encode(text, Resolve(codePage));
}

std::u16string AnsiToWide(std::string_view bytes, int codePage) {
  return Decode(bytes.substr(0, bytes.find('\0')), Resolve(codePage));
}

std::string WideToAnsi(std::u16string_view text, int codePage) {
  return Encode(text.substr(0, text.find(u'\0')), Resolve(codePage));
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
