// Guessing the encoding of bytes that carry no byte-order mark.
//
// One pass over the sample fills eleven counters; fixed rules then tell binary
// data, UTF-16 in either byte order, UTF-8, GBK and Big5 apart. When the
// scores leave GBK against Big5 open, the caller may allow the locale probe:
// the sample is sent through the simplified/traditional mapping in both
// directions and the reading that survives the round trip wins.
//
// Detection keeps no state between calls and may run on any thread.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

namespace orvell::text {

// The numeric values are fixed; 5 is never produced.
enum TCharsetGuess : std::uint8_t {
  cgUnknown = 0,  // plain ASCII, or GBK/Big5 left open
  cgBinary = 1,   // binary data, or text whose NULs come in pairs (UCS-4)
  cgUtf8 = 2,
  cgUtf16LE = 3,
  cgUtf16BE = 4,
  cgGbk = 6,
  cgBig5 = 7,
};

// The largest sample DetectCharset takes from a stream.
inline constexpr std::size_t kDetectSampleSize = 4096;

// The counters of the scoring pass, exposed for tests. 64-bit so that the
// scores of a sample of hundreds of megabytes cannot overflow.
struct TCharsetScores {
  std::int64_t C = 0;   // control bytes 00..08, 0B, 0C, 0E..1F
  std::int64_t ZL = 0;  // NULs at odd offsets
  std::int64_t ZB = 0;  // NULs at even offsets
  std::int64_t ZZ = 0;  // NULs followed by another NUL
  std::int64_t G = 0;   // GBK score
  std::int64_t B = 0;   // Big5 score
  std::int64_t U = 0;   // UTF-8 score: 32 per three-byte, 1 per two-byte sequence
  std::int64_t S = 0;   // UTF-8 sequences seen
  std::int64_t H = 0;   // multi-byte lead positions visited
  std::int64_t MB = 0;  // byte pairs only Big5 uses
  std::int64_t MG = 0;  // byte pairs only GBK uses
};

// The scoring pass alone.
TCharsetScores ScoreCharsetSample(std::string_view sample);

// Reads min(4096, bytes left) bytes from the stream's current position (the
// stream is left after them; restoring it is the caller's business) and
// returns DetectBufferCharset of them. Read errors propagate as exceptions
// when the stream has them enabled.
TCharsetGuess DetectCharset(std::istream& stream, bool allowProbe);

// The scoring pass and the decision rules over the whole sample. An empty
// sample gives cgUtf16LE; callers only compare with cgUtf8, cgGbk and cgBig5.
TCharsetGuess DetectBufferCharset(std::string_view sample, bool allowProbe);

// Decides GBK against Big5 through the thread locale (see code_page.h):
// Chinese PRC or Singapore keeps cgGbk when the sample survives GBK -> Big5
// -> GBK, Chinese Taiwan or Hong Kong keeps cgBig5 when it survives Big5 ->
// GBK -> Big5; a locale that is not Chinese gives cgUnknown.
TCharsetGuess LocaleCharsetProbe(std::string_view sample);

// True when the round-tripped bytes differ from the sample in at most 6 per
// cent of its bytes, allowing for one byte gained or lost at a difference.
bool RoundTripMatches(std::string_view sample, std::string_view roundTripped);

}  // namespace orvell::text
