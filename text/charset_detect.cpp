#include "text/charset_detect.h"

#include <algorithm>

#include "text/code_page.h"

namespace orvell::text {
namespace {

inline bool In(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// A three-byte UTF-8 sequence that starts right after offset k, or one byte
// later when the byte after k is a continuation byte.
void Utf8LookAhead(const unsigned char* p, std::size_t length, std::size_t k, TCharsetScores& s) {
  std::size_t start = k + 1;
  if (k + 2 < length && In(p[k + 1], 0x80, 0xBF)) start = k + 2;
  if (start + 3 <= length && In(p[start], 0xE0, 0xEF) && In(p[start + 1], 0x80, 0xBF) &&
      In(p[start + 2], 0x80, 0xBF)) {
    s.U += 32;
    s.S += 1;
  }
}

}  // namespace

TCharsetScores ScoreCharsetSample(std::string_view sample) {
  const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
  const std::size_t length = sample.size();
  TCharsetScores s;
  std::size_t k = 0;
  while (k < length) {
    const unsigned char c = p[k];
    const bool hasNext = k + 1 < length;
    if (hasNext) {
      const unsigned char n = p[k + 1];
      if ((In(c, 0xA1, 0xA7) && In(n, 0x40, 0xA0)) ||
          ((In(c, 0xAA, 0xAF) || In(c, 0xF8, 0xFE)) && In(n, 0xA1, 0xFE))) {
        s.MB += 1;
      }
      if (In(n, 0x7F, 0xA0) || (In(c, 0xC7, 0xC8) && In(n, 0x40, 0xFE)) ||
          (c == 0xC6 && In(n, 0xA1, 0xFE))) {
        s.MG += 1;
      }
    }
    std::size_t advance = 1;
    if (c == 0x00) {
      s.C += 1;
      if (hasNext && p[k + 1] == 0x00) s.ZZ += 1;
      if (k % 2 == 1) {
        s.ZL += 1;
      } else {
        s.ZB += 1;
      }
    } else if (c <= 0x08 || c == 0x0B || c == 0x0C || In(c, 0x0E, 0x1F)) {
      s.C += 1;
    } else if (c == 0x80) {
      Utf8LookAhead(p, length, k, s);
    } else if (In(c, 0x81, 0xA0)) {
      s.G += 8;
      s.H += 1;
      Utf8LookAhead(p, length, k, s);
      advance = 2;
    } else if (In(c, 0xA1, 0xBF)) {
      s.G += 8;
      s.B += 8;
      s.H += 1;
      Utf8LookAhead(p, length, k, s);
      advance = 2;
    } else if (In(c, 0xC0, 0xDF)) {
      if (hasNext && In(p[k + 1], 0x80, 0xBF)) {
        s.U += 1;
        s.S += 1;
        s.H += 1;
        if (In(p[k + 1], 0xA1, 0xBF)) {
          s.G += 1;
          s.B += 1;
        } else {
          s.G += 4;
        }
      } else {
        s.G += 1;
        s.B += 1;
        s.H += 1;
      }
      advance = 2;
    } else if (In(c, 0xE0, 0xEF)) {
      if (k + 3 <= length && In(p[k + 1], 0x80, 0xBF) && In(p[k + 2], 0x80, 0xBF)) {
        s.U += 32;
        s.S += 1;
      }
      s.G += 1;
      s.B += 1;
      s.H += 1;
      // Two, not three: the third byte is visited next like a lead byte.
      advance = 2;
    } else if (In(c, 0xF0, 0xF9)) {
      s.G += 8;
      s.B += 8;
      s.H += 1;
      advance = 2;
    } else if (In(c, 0xFA, 0xFE)) {
      s.G += 16;
      s.B += 8;
      s.H += 1;
      advance = 2;
    }
    // 09, 0A, 0D, 20..7F and FF score nothing.
    k += advance;
  }
  return s;
}

TCharsetGuess DetectCharset(std::istream& stream, bool allowProbe) {
  char buffer[kDetectSampleSize];
  stream.read(buffer, static_cast<std::streamsize>(sizeof buffer));
  const std::string_view sample(buffer, static_cast<std::size_t>(stream.gcount()));
  // A short read at the end of the stream is the normal case here; leave the
  // stream usable for the caller's seek back.
  if (stream.eof()) stream.clear(stream.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
  return DetectBufferCharset(sample, allowProbe);
}

TCharsetGuess DetectBufferCharset(std::string_view sample, bool allowProbe) {
  const TCharsetScores s = ScoreCharsetSample(sample);
  const auto length = static_cast<std::int64_t>(sample.size());
  const std::int64_t C = s.C, ZL = s.ZL, ZB = s.ZB, ZZ = s.ZZ;
  const std::int64_t G = s.G, B = s.B, U = s.U, S = s.S, H = s.H;

  if (C > 1 || ZL > 1 || ZB > 1 || 8 * C >= length || 8 * ZL >= length || 8 * ZB >= length) {
    if ((C > 2 * ZL && C > 2 * ZB) || ZZ > 10 || std::max(ZL, ZB) < 8 * ZZ) {
      return cgBinary;
    }
    return ZL >= ZB ? cgUtf16LE : cgUtf16BE;
  }
  if (G < U && B < U && H < 2 * S) return cgUtf8;
  const std::int64_t d = (G - B) * 100 / std::max<std::int64_t>({G, B, 1});
  if (d > 5) return cgGbk;
  if (d < -5) return cgBig5;
  if (s.MB > s.MG) return cgBig5;
  if (s.MB < s.MG) return cgGbk;
  if (allowProbe && (G > 0 || B > 0)) return LocaleCharsetProbe(sample);
  return cgUnknown;
}

TCharsetGuess LocaleCharsetProbe(std::string_view sample) {
  const TLocaleLanguage locale = ThreadLocale();
  if (locale.Primary != kLangChinese) return cgUnknown;
  switch (locale.Sub) {
    case kSubLangChinesePrc:
    case kSubLangChineseSingapore:
      return RoundTripMatches(sample, Big5ToGbk(GbkToBig5(sample))) ? cgGbk : cgBig5;
    case kSubLangChineseTaiwan:
    case kSubLangChineseHongKong:
      return RoundTripMatches(sample, GbkToBig5(Big5ToGbk(sample))) ? cgBig5 : cgGbk;
    default:
      return cgUnknown;
  }
}

bool RoundTripMatches(std::string_view sample, std::string_view roundTripped) {
  const std::string_view& a = sample;
  const std::string_view& t = roundTripped;
  std::size_t i = 0, j = 0;
  std::int64_t differences = 0;
  while (i < a.size() && j < t.size()) {
    if (a[i] != t[j]) {
      if (i + 2 < a.size() && j + 2 < t.size()) {
        if (a[i + 1] == t[j] && a[i + 2] == t[j + 1]) {
          ++i;  // the sample holds one byte more here
        } else if (a[i] == t[j + 1] && a[i + 1] == t[j + 2]) {
          ++j;  // the round trip holds one byte more here
        } else {
          ++differences;
        }
      } else {
        ++differences;
      }
    }
    ++i;
    ++j;
  }
  return differences * 100 / std::max<std::int64_t>(static_cast<std::int64_t>(a.size()), 1) <= 6;
}

}  // namespace orvell::text
