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
enum class CharsetGuess : std::uint8_t {
  Unknown = 0,  // plain ASCII, or GBK/Big5 left open
  Binary = 1,   // binary data, or text whose NULs come in pairs (UCS-4)
  Utf8 = 2,
  Utf16LE = 3,
  Utf16BE = 4,
  Gbk = 6,
  Big5 = 7,
};

// The largest sample DetectCharset takes from a stream.
inline constexpr std::size_t kDetectSampleSize = 4096;

// The counters of the scoring pass, exposed for tests. 64-bit so that the
// scores of a sample of hundreds of megabytes cannot overflow.
struct CharsetScores {
  std::int64_t control = 0;          // control bytes 00..08, 0B, 0C, 0E..1F
  std::int64_t odd_nuls = 0;         // NULs at odd offsets
  std::int64_t even_nuls = 0;        // NULs at even offsets
  std::int64_t nul_pairs = 0;        // NULs followed by another NUL
  std::int64_t gbk = 0;              // GBK score
  std::int64_t big5 = 0;             // Big5 score
  std::int64_t utf8 = 0;             // UTF-8 score: 32 per three-byte, 1 per two-byte sequence
  std::int64_t utf8_sequences = 0;   // UTF-8 sequences seen
  std::int64_t lead_positions = 0;   // multi-byte lead positions visited
  std::int64_t big5_only_pairs = 0;  // byte pairs only Big5 uses
  std::int64_t gbk_only_pairs = 0;   // byte pairs only GBK uses
};

// The scoring pass alone.
CharsetScores ScoreCharsetSample(std::string_view sample);

// Reads min(4096, bytes left) bytes from the stream's current position (the
// stream is left after them; restoring it is the caller's business) and
// returns DetectBufferCharset of them. Read errors propagate as exceptions
// when the stream has them enabled.
CharsetGuess DetectCharset(std::istream& stream, bool allow_probe);

// The scoring pass and the decision rules over the whole sample. An empty
// sample gives Utf16LE; callers only compare with Utf8, Gbk and Big5.
CharsetGuess DetectBufferCharset(std::string_view sample, bool allow_probe);

// Decides GBK against Big5 through the thread locale (see code_page.h):
// Chinese PRC or Singapore keeps Gbk when the sample survives GBK -> Big5 ->
// GBK, Chinese Taiwan or Hong Kong keeps Big5 when it survives Big5 -> GBK ->
// Big5; a locale that is not Chinese gives Unknown.
CharsetGuess LocaleCharsetProbe(std::string_view sample);

// True when the round-tripped bytes differ from the sample in at most 6 per
// cent of its bytes, allowing for one byte gained or lost at a difference.
bool RoundTripMatches(std::string_view sample, std::string_view round_tripped);

}  // namespace orvell::text
