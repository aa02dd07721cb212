// The notation for cutting text out of pages and rewriting it.
//
// Wildcard layer: a pattern is literal text in which the capture token "(*)"
// stands for text that is returned and the skip token "[*]" for text that is
// passed over; several results are joined by a separator, by convention "||".
//
// Regular-expression layer: an expression in slash notation ("/expr/flags",
// flags from i m s x u a g, see RegExpOption); a string that merely looks
// like an expression (LooksLikeRegex) is promoted to "/expr/is", and the
// prefix "(reg)" marks a string as an expression outright.
//
// Positions are 1-based UTF-16 code unit positions. The engine matches the
// UTF-16 text as it is; a lone surrogate becomes U+FFFD on the way in (see
// regexp.h). No match is never an error: the functions give "" or their
// input back.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/regexp.h"

namespace orvell::extract {

// The wildcard layer's tokens, as every caller passes them.
inline constexpr char16_t kCaptureToken[] = u"(*)";
inline constexpr char16_t kSkipToken[] = u"[*]";
// Joins several results (and the names of a list entry) into one text.
inline constexpr char16_t kSeparator[] = u"||";

// Lists of texts (SplitText's pieces) and of flags.
using Texts = std::vector<std::u16string>;
using Flags = std::vector<bool>;

// Slash notation. Returns true and strips `pattern` to the expression, with
// its flags in `options`, when the (possibly promoted) pattern is in slash
// notation; otherwise returns false and leaves both unchanged.
bool ParseRegexNotation(std::u16string& pattern, RegExpOptions& options);

// True when the text holds a sequence typical of regular expressions: "\w",
// "\t", "\d", "\s", "\b" (either letter case), "\.", "\?", "[^", ".*", ".+",
// "+?", "*?", "?!" or "(?<".
bool LooksLikeRegex(const std::u16string& text);

// A new RegExp. A pattern in slash notation is stripped and its flags become
// the option set; with no pattern the option set is the default (caseless,
// multiline); otherwise the caller sets the options before matching.
std::unique_ptr<RegExp> NewRegExp(const std::u16string& pattern = {},
                                  const std::u16string& subject = {});

// Every match of `pattern` in `subject` replaced by `replacement`, whose
// "#13", "#10" and "#space" become CR, LF and nothing before its references
// are expanded (see RegExp::ExpandReplacement). A pattern outside slash
// notation uses the default options; a leading "(reg)" is dropped. An empty
// pattern or subject gives the subject. With `re` given, its pattern, subject
// and options are set and it stays the caller's. A pattern the engine cannot
// compile raises std::runtime_error with the engine's offset and message.
std::u16string RegexReplace(const std::u16string& subject, const std::u16string& pattern,
                            const std::u16string& replacement, RegExp* re = nullptr);

// The text cut at every occurrence of `separator` (literal, case-sensitive),
// or at every match when the separator is in slash notation. Never empty: an
// empty text gives one empty element, a text ending in the separator gives
// an empty last element.
Texts SplitText(const std::u16string& text, const std::u16string& separator, RegExp* re = nullptr);

// Wildcard extraction: the captures of the first match of `pattern` joined by
// `separator`, or in whole-match mode the whole matched span. Literal parts
// are compared ignoring ASCII case; captures keep their own case. Each part is
// taken at its first occurrence after the previous one, without retrying.
// "" when the pattern holds no token or does not match.
std::u16string ExtractByPattern(std::u16string_view text, const std::u16string& pattern,
                                const std::u16string& separator, const std::u16string& skip_token,
                                const std::u16string& capture_token, bool whole_match);

// Replaces every span that the wildcard pattern matches by `replacement`
// ("$1" in it stands for the captures of that span), round after round until
// no match is left. A pattern without tokens is replaced as plain text,
// ignoring case. A replacement that recreates a match would repeat forever,
// so the rounds also end: after a round whose replacement itself holds a
// match of the pattern, after a round that changes nothing, after (text
// length + 1) rounds, or when the next match takes in text that a
// replacement put there once the text has grown past kMaxPatternGrowth times
// its length plus kPatternGrowthSlack units. Matches made only of the
// original text are all replaced, however long the replacements make it.
inline constexpr size_t kMaxPatternGrowth = 4;
inline constexpr size_t kPatternGrowthSlack = 4096;
std::u16string ReplaceByPattern(const std::u16string& text, const std::u16string& pattern,
                                const std::u16string& replacement);

// Line tokens: with `decode` true, "#13" -> CR, "#10" -> LF, "#space" -> ""
// (any letter case, once the exact token occurs); with false, CR -> "#13"
// and LF -> "#10".
std::u16string ConvertLineTokens(const std::u16string& text, bool decode);

// Appends a value; a list holding exactly one empty string has that element
// replaced instead. Returns the previous length.
int AddText(Texts& items, const std::u16string& value);
// Appends a value and returns its index.
int AddFlag(Flags& items, bool value);

// Siblings of the notation, not used by the import.

// The text of `group` (a number or a name) in the first match of `pattern`,
// which must be in slash notation after promotion; "" otherwise.
std::u16string RegexGroup(const std::u16string& text, const std::u16string& pattern,
                          const std::u16string& group, RegExp* re = nullptr);
// RegexGroup of the first of the "||"-joined patterns that matches.
std::u16string RegexGroupFirst(const std::u16string& text, const std::u16string& patterns,
                               const std::u16string& group);
// The first match's named group when the pattern declares one, else group 1.
std::u16string RegexCapture(const std::u16string& text, const std::u16string& pattern);
// The first non-empty result of the "||"-joined alternatives: "(reg)" or
// slash-notation ones go to RegexCapture, others are wildcard patterns.
std::u16string ExtractFirst(const std::u16string& text, const std::u16string& patterns);
// Alternating patterns and replacements joined by "||", applied in order.
std::u16string ReplaceList(const std::u16string& text, const std::u16string& list);

}  // namespace orvell::extract
