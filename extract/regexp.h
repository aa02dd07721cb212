// RegExp: one regular expression over the PCRE2 engine (16-bit library, UTF
// mode), holding a pattern, a subject, an option set and the last match.
//
// Pattern and subject are held as UTF-16, the program's own text, so the
// engine matches the text as it is; the UTF-8 forms of the calls convert at
// the call. A lone surrogate in a pattern, subject or replacement text
// becomes U+FFFD when it is set, as it would in UTF-8, so the engine
// always sees valid UTF-16. The pattern is compiled on the first
// match after it or the option set changed (setting the same pattern or
// options again keeps the compiled code), with JIT where the engine offers it.
// Every match runs with PCRE2_NOTEMPTY, so an empty match is never reported.
//
// Not thread-safe: one object must not be used by two calls at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvell::extract {

// Raised for a pattern the engine cannot compile ("... at offset N: text"),
// for matching without a pattern, and for engine failures while matching.
class RegExpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The option set: seven flags, bit 0 first, each adding one compile option.
enum RegExpOption : uint8_t {
  kCaseless = 1 << 0,       // i
  kMultiLine = 1 << 1,      // m
  kSingleLine = 1 << 2,     // s: dot matches newlines
  kExtended = 1 << 3,       // x
  kAnchored = 1 << 4,       // u
  kUngreedy = 1 << 5,       // a
  kNoAutoCapture = 1 << 6,  // g
};
using RegExpOptions = uint8_t;

// Caseless and multiline: used wherever no flags are given.
inline constexpr RegExpOptions kDefaultRegExpOptions = kCaseless | kMultiLine;

// Lone surrogates made U+FFFD in place, as they are on the way to UTF-8:
// what every subject is made before the engine sees it, so that its UTF
// check never fails and can be skipped on every match. Code that stands in
// for an expression's pass does the same to give the same text.
void RepairSurrogates(std::u16string& text);

class RegExp {
 public:
  RegExp();
  ~RegExp();
  RegExp(const RegExp&) = delete;
  RegExp& operator=(const RegExp&) = delete;

  // The pattern. A different pattern discards the compiled code.
  void SetPattern(std::u16string pattern);
  void SetPattern(std::string_view utf8_pattern);
  const std::u16string& Pattern16() const { return pattern_; }
  std::string Pattern() const;  // UTF-8

  // The subject; resets the search to the start and clears the last match.
  // Invalid UTF-8 (each bad sequence) and lone surrogates become U+FFFD.
  void SetSubject(std::u16string subject);
  void SetSubject(std::string_view utf8_subject);
  const std::u16string& Subject16() const { return subject_; }
  // The subject moved out to the caller; the object is left with an empty
  // subject and no match.
  std::u16string TakeSubject16();
  std::string Subject() const;  // UTF-8

  // A different option set discards the compiled code.
  void SetOptions(RegExpOptions options);
  RegExpOptions Options() const { return options_; }

  // The engine's limit on backtracking steps per start position (0 = the
  // engine's default of ten million). A start position whose attempt needs
  // more counts as no match there; the search goes on from the next one.
  void SetMatchLimit(uint32_t limit);

  // A search (Match and the MatchAgain calls after it) passes over at most
  // this many start positions that exceed the engine's limits; one more
  // ends the search as no match. Each costs up to twice the match limit,
  // so this bounds the time of a search on text built to be slow.
  static constexpr int kMaxLimitHits = 64;

  // First match in the subject. Throws RegExpError when no pattern is set or
  // it does not compile. A start position whose attempt exceeds the engine's
  // resource limits has no match (see kMaxLimitHits).
  bool Match();
  // Next match, starting at the end of the previous one.
  bool MatchAgain();
  bool FoundMatch() const { return found_; }

  // Number of capture groups of the compiled pattern (compiles it if needed).
  int GroupCount();
  // Text of group n in the last match (0 = whole match); "" when n is out of
  // range, the group did not take part, or there is no match.
  std::u16string Group16(int n) const;
  std::string Group(int n) const;  // UTF-8
  // Offset and length of the whole last match in the subject's UTF-8 bytes.
  size_t MatchedOffset() const;
  size_t MatchedLength() const;
  // Number of the named group, or -1 when the pattern has no group of that
  // name (compiles the pattern if needed).
  int NamedGroup(std::u16string_view name);
  int NamedGroup(std::string_view utf8_name);

  // Replaces every match, left to right, by the expanded replacement (see
  // ExpandReplacement). Matches are sought in the subject as it was set; the
  // inserted text is never searched again. Returns true when anything was
  // replaced. The result is read with Subject(); the search then starts
  // over on it.
  bool ReplaceAll(std::u16string_view replacement);
  bool ReplaceAll(std::string_view utf8_replacement);

  // Expands the references of a replacement text against the last match:
  //   $n $nn ${n} ${name} \n \nn \g<name>  a group (a second digit only when
  //                                        the pattern has that many groups)
  //   $& whole match   $_ subject   $` left of match   $' right of match
  //   $+ highest-numbered group   $$ and \$ a dollar sign   \\ a backslash
  //   \Un \Ln \Fn \In (either case)  group n upper-cased, lower-cased,
  //                                  lower-cased with its first character
  //                                  upper-cased, title-cased by words
  // Any other $ or \ is copied. A group beyond the pattern's inserts nothing.
  std::u16string ExpandReplacement(std::u16string_view replacement);
  std::string ExpandReplacement(std::string_view utf8_replacement);

  // The pieces of the subject between matches: before the first, between
  // consecutive ones, after the last. limit <= 0 means no limit; otherwise at
  // most `limit` pieces, the last holding the rest of the subject.
  std::vector<std::u16string> Split16(int limit);
  std::vector<std::string> Split(int limit);  // UTF-8

 private:
  void Compile();
  bool MatchFrom(size_t offset);
  // The engine's result for the pattern (or its locating form) from offset.
  int RunEngine(bool locating, size_t offset);
  // The search again with a callout at each start position; limit_start is
  // the last start position tried, the one that hit the limit.
  int RunLocating(size_t offset, size_t& limit_start);
  static bool IsLimitHit(int rc);

  struct Engine;
  std::unique_ptr<Engine> engine_;
  std::u16string pattern_;
  std::u16string subject_;
  RegExpOptions options_ = 0;
  bool found_ = false;
  int limit_hits_ = 0;  // start positions over the limit in this search
  int groups_ = 0;
  // ovector pairs of the last match, copied out of the engine's match data.
  std::vector<size_t> ovector_;
};

}  // namespace orvell::extract
