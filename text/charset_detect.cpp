/*
 * Guesses an encoding from byte statistics. DetectCharset reads one sample from a stream and hands
 * it to DetectBufferCharset, which has ScoreCharsetSample fill the counters in a single pass. The
 * decision rules then run in a fixed order: NULs and control bytes first, then UTF-8, then the GBK
 * and Big5 scores, then the pairs only one of them uses. LocaleCharsetProbe is the last resort and
 * needs the caller's permission. The order matters, since each rule relies on the earlier ones
 * having declined.
 */
#include "text/charset_detect.h"

#include <algorithm>

#include "text/code_page.h"

namespace orvell::text {
namespace {

inline bool In(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// A three-byte UTF-8 sequence that starts right after offset k, or one byte
// later when the byte after k is a continuation byte.
void Utf8LookAhead(const unsigned char* p, std::size_t length, std::size_t k, CharsetScores& s) {
  std::size_t start = k + 1;
  if (k + 2 < length && In(p[k + 1], 0x80, 0xBF)) start = k + 2;
  // The scan mostly moves two bytes at a time and would step over the start of a sequence at an
  // odd distance. In E4 B8 AD E6 96 87 it visits offsets 0, 2 and 4; the second character, at
  // offset 3, is scored from here while the scan stands on AD.
  if (start + 3 <= length && In(p[start], 0xE0, 0xEF) && In(p[start + 1], 0x80, 0xBF) &&
      In(p[start + 2], 0x80, 0xBF)) {
    s.utf8 += 32;
    s.utf8_sequences += 1;
  }
}

}  // namespace

CharsetScores ScoreCharsetSample(std::string_view sample) {
  const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
  const std::size_t length = sample.size();
  CharsetScores s;
  std::size_t k = 0;
  while (k < length) {
    const unsigned char c = p[k];
    const bool has_next = k + 1 < length;
    if (has_next) {
      const unsigned char n = p[k + 1];
      // Pairs are judged at each visited position, apart from the scores below. A4 40 counts for
      // Big5 only, while A4 80 meets both conditions, adds one to each counter and so tips
      // nothing.
      if ((In(c, 0xA1, 0xA7) && In(n, 0x40, 0xA0)) ||
          ((In(c, 0xAA, 0xAF) || In(c, 0xF8, 0xFE)) && In(n, 0xA1, 0xFE))) {
        s.big5_only_pairs += 1;
      }
      if (In(n, 0x7F, 0xA0) || (In(c, 0xC7, 0xC8) && In(n, 0x40, 0xFE)) ||
          (c == 0xC6 && In(n, 0xA1, 0xFE))) {
        s.gbk_only_pairs += 1;
      }
    }
    std::size_t advance = 1;
    if (c == 0x00) {
      s.control += 1;
      // Pairs overlap: three NULs in a row count as two.
      if (has_next && p[k + 1] == 0x00) s.nul_pairs += 1;
      if (k % 2 == 1) {
        s.odd_nuls += 1;
      } else {
        s.even_nuls += 1;
      }
    } else if (c <= 0x08 || c == 0x0B || c == 0x0C || In(c, 0x0E, 0x1F)) {
      s.control += 1;
    } else if (c == 0x80) {
      Utf8LookAhead(p, length, k, s);
    } else if (In(c, 0x81, 0xA0)) {
      s.gbk += 8;
      s.lead_positions += 1;
      Utf8LookAhead(p, length, k, s);
      advance = 2;
    } else if (In(c, 0xA1, 0xBF)) {
      s.gbk += 8;
      s.big5 += 8;
      s.lead_positions += 1;
      Utf8LookAhead(p, length, k, s);
      advance = 2;
    } else if (In(c, 0xC0, 0xDF)) {
      // A second byte of A1..BF fits all three encodings and scores 1 for each. One of 80..A0
      // scores 4 for GBK, 1 for UTF-8 and nothing for Big5.
      if (has_next && In(p[k + 1], 0x80, 0xBF)) {
        s.utf8 += 1;
        s.utf8_sequences += 1;
        s.lead_positions += 1;
        if (In(p[k + 1], 0xA1, 0xBF)) {
          s.gbk += 1;
          s.big5 += 1;
        } else {
          s.gbk += 4;
        }
      } else {
        s.gbk += 1;
        s.big5 += 1;
        s.lead_positions += 1;
      }
      advance = 2;
    } else if (In(c, 0xE0, 0xEF)) {
      if (k + 3 <= length && In(p[k + 1], 0x80, 0xBF) && In(p[k + 2], 0x80, 0xBF)) {
        s.utf8 += 32;
        s.utf8_sequences += 1;
      }
      s.gbk += 1;
      s.big5 += 1;
      s.lead_positions += 1;
      // Two, not three: the third byte is visited next like a lead byte.
      advance = 2;
    } else if (In(c, 0xF0, 0xF9)) {
      s.gbk += 8;
      s.big5 += 8;
      s.lead_positions += 1;
      advance = 2;
    } else if (In(c, 0xFA, 0xFE)) {
      s.gbk += 16;
      s.big5 += 8;
      s.lead_positions += 1;
      advance = 2;
    }
    // 09, 0A, 0D, 20..7F and FF score nothing.
    k += advance;
  }
  return s;
}

CharsetGuess DetectCharset(std::istream& stream, bool allow_probe) {
  char buffer[kDetectSampleSize];
  stream.read(buffer, static_cast<std::streamsize>(sizeof buffer));
  // Only the bytes really read count; the rest of the buffer is uninitialised.
  const std::string_view sample(buffer, static_cast<std::size_t>(stream.gcount()));
  // A short read at the end of the stream is the normal case here; leave the
  // stream usable for the caller's seek back.
  if (stream.eof()) stream.clear(stream.rdstate() & ~(std::ios::eofbit | std::ios::failbit));
  return DetectBufferCharset(sample, allow_probe);
}

CharsetGuess DetectBufferCharset(std::string_view sample, bool allow_probe) {
  const CharsetScores s = ScoreCharsetSample(sample);
  const auto length = static_cast<std::int64_t>(sample.size());

  // The factor 8 makes a single control byte or NUL matter in samples of at most 8 bytes. An empty
  // sample enters too, as 0 >= 0, fails the binary test and ends as Utf16LE.
  if (s.control > 1 || s.odd_nuls > 1 || s.even_nuls > 1 || 8 * s.control >= length ||
      8 * s.odd_nuls >= length || 8 * s.even_nuls >= length) {
    // "Hello world" in UTF-16LE has 11 NULs, all at odd offsets: 11 control bytes are not more
    // than 22, so it is not binary. As four-byte units it has 22 NUL pairs, more than 10, and is.
    if ((s.control > 2 * s.odd_nuls && s.control > 2 * s.even_nuls) || s.nul_pairs > 10 ||
        std::max(s.odd_nuls, s.even_nuls) < 8 * s.nul_pairs) {
      return CharsetGuess::Binary;
    }
    return s.odd_nuls >= s.even_nuls ? CharsetGuess::Utf16LE : CharsetGuess::Utf16BE;
  }
  // The last condition wants most lead positions explained by UTF-8. Two Chinese characters give 3
  // positions and 2 sequences, and 3 < 4 holds.
  if (s.gbk < s.utf8 && s.big5 < s.utf8 && s.lead_positions < 2 * s.utf8_sequences)
    return CharsetGuess::Utf8;
  // The lead in per cent of the larger score, truncated toward zero, so 5.9 still counts as a tie.
  // The 1 prevents a division by zero for plain ASCII. Scores of 32 and 16 give 50.
  const std::int64_t d = (s.gbk - s.big5) * 100 / std::max<std::int64_t>({s.gbk, s.big5, 1});
  if (d > 5) return CharsetGuess::Gbk;
  if (d < -5) return CharsetGuess::Big5;
  if (s.big5_only_pairs > s.gbk_only_pairs) return CharsetGuess::Big5;
  if (s.big5_only_pairs < s.gbk_only_pairs) return CharsetGuess::Gbk;
  // Plain ASCII has both scores at 0 and stays Unknown even when the probe is allowed.
  if (allow_probe && (s.gbk > 0 || s.big5 > 0)) return LocaleCharsetProbe(sample);
  return CharsetGuess::Unknown;
}

CharsetGuess LocaleCharsetProbe(std::string_view sample) {
  const LocaleLanguage locale = ThreadLocale();
  if (locale.primary != kLangChinese) return CharsetGuess::Unknown;
  switch (locale.sub) {
    case kSubLangChinesePrc:
    case kSubLangChineseSingapore:
      // Only the locale's own encoding is tried; when it fails, the other is returned without a
      // test of its own.
      return RoundTripMatches(sample, Big5ToGbk(GbkToBig5(sample))) ? CharsetGuess::Gbk
                                                                    : CharsetGuess::Big5;
    case kSubLangChineseTaiwan:
    case kSubLangChineseHongKong:
      return RoundTripMatches(sample, GbkToBig5(Big5ToGbk(sample))) ? CharsetGuess::Big5
                                                                    : CharsetGuess::Gbk;
    default:
      return CharsetGuess::Unknown;
  }
}

bool RoundTripMatches(std::string_view sample, std::string_view round_tripped) {
  const std::string_view& a = sample;
  const std::string_view& t = round_tripped;
  std::size_t i = 0, j = 0;
  std::int64_t differences = 0;
  while (i < a.size() && j < t.size()) {
    if (a[i] != t[j]) {
      // Realigning needs two more bytes on both sides, and both must agree. For "abcdefgh" against
      // "abdefgh" the mismatch at c finds d and e one place on, skips c and counts no difference.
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
  // Integer division drops the fraction: 8 of 124 gives 6 and passes, 9 gives 7 and fails. An
  // empty sample divides by 1.
  return differences * 100 / std::max<std::int64_t>(static_cast<std::int64_t>(a.size()), 1) <= 6;
}

}  // namespace orvell::text
