#include "extract/pattern.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "base/ascii.h"
#include "base/unicode.h"
#include "extract/text_search.h"

namespace orvell::extract {
namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool Contains(const std::u16string& s, std::u16string_view part) {
  return s.find(part) != std::u16string::npos;
}

// Literal, case-sensitive cut; an empty separator gives the text whole.
Texts SplitLiteral(const std::u16string& text, const std::u16string& separator) {
  Texts pieces;
  if (separator.empty()) {
    pieces.push_back(text);
    return pieces;
  }
  size_t start = 0;
  for (;;) {
    size_t hit = text.find(separator, start);
    if (hit == std::u16string::npos) break;
    pieces.push_back(text.substr(start, hit - start));
    start = hit + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

// The caller's RegExp, or one owned for the length of a call.
class RegExpHolder {
 public:
  explicit RegExpHolder(RegExp* given) : re_(given) {
    if (!re_) {
      owned_ = std::make_unique<RegExp>();
      re_ = owned_.get();
    }
  }
  RegExp* operator->() const { return re_; }
  RegExp& operator*() const { return *re_; }

 private:
  std::unique_ptr<RegExp> owned_;
  RegExp* re_;
};

// Sets up `re` for the slash-notation pattern and runs the first match.
// Returns false (with nothing matched) when the pattern is not slash notation.
bool FirstMatch(RegExp& re, const std::u16string& text, const std::u16string& pattern) {
  std::u16string expression = pattern;
  RegExpOptions options = 0;
  if (!ParseRegexNotation(expression, options)) return false;
  re.SetOptions(options);
  re.SetPattern(std::move(expression));
  re.SetSubject(text);
  return re.Match();
}

std::u16string GroupText(RegExp& re, const std::u16string& group) {
  bool numeric = !group.empty() && group.size() < 6;
  for (char16_t c : group) numeric = numeric && c >= u'0' && c <= u'9';
  int n;
  if (numeric) {
    n = std::stoi(ToUtf8(group));
  } else {
    if (group.empty()) return {};
    n = re.NamedGroup(std::u16string_view(group));
    if (n < 0) return {};
  }
  return re.Group16(n);
}

constexpr std::u16string_view kFlagLetters = u"imsxuag/";

}  // namespace

bool LooksLikeRegex(const std::u16string& text) {
  static constexpr std::u16string_view kFolded[] = {u"\\w", u"\\t", u"\\d", u"\\s", u"\\b"};
  static constexpr std::u16string_view kExact[] = {u"\\.", u"\\?", u"[^", u".*", u".+",
                                                   u"+?",  u"*?",  u"?!", u"(?<"};
  for (auto s : kFolded)
    if (PosText(s, text, 1) > 0) return true;
  for (auto s : kExact)
    if (Contains(text, s)) return true;
  return false;
}

bool ParseRegexNotation(std::u16string& pattern, RegExpOptions& options) {
  std::u16string s = pattern;
  if (!s.empty() && s[0] != u'/' && LooksLikeRegex(s)) s = u"/" + s + u"/is";
  if (s.empty() || s[0] != u'/') return false;
  // 1-based positions as in the notation: scan left from length-1 over
  // letters.
  const size_t length = s.size();
  size_t p = length - 1;
  while (p > 2 && IsAsciiLetter(s[p - 1])) --p;
  if (p <= 2 || s[p - 1] != u'/') return false;
  RegExpOptions flags = 0;
  for (size_t q = length; q >= p; --q) {
    size_t index = kFlagLetters.find(AsciiLower(s[q - 1]));
    if (index == 7) break;  // the closing slash (or a slash at the end)
    if (index != std::u16string_view::npos) flags |= static_cast<RegExpOptions>(1u << index);
  }
  options = flags;
  pattern = s.substr(1, p - 2);
  return true;
}

std::unique_ptr<RegExp> NewRegExp(const std::u16string& pattern, const std::u16string& subject) {
  auto re = std::make_unique<RegExp>();
  if (!pattern.empty()) {
    std::u16string expression = pattern;
    RegExpOptions options = 0;
    if (ParseRegexNotation(expression, options)) re->SetOptions(options);
    re->SetPattern(std::move(expression));
  } else {
    re->SetOptions(kDefaultRegExpOptions);
  }
  if (!subject.empty()) re->SetSubject(subject);
  return re;
}

namespace {

// Sets `re` up for a pattern of RegexReplace: slash notation or the default
// options, a leading "(reg)" dropped.
void SetUpReplace(RegExp& re, const std::u16string& pattern) {
  std::u16string expression = pattern;
  RegExpOptions options = 0;
  if (!ParseRegexNotation(expression, options)) options = kDefaultRegExpOptions;
  re.SetOptions(options);
  if (expression.starts_with(u"(reg)")) expression.erase(0, 5);
  re.SetPattern(std::move(expression));
}

// RegexReplace's own RegExp for a pattern, one per pattern and thread, set
// up on first use and kept with its compiled code and match data: the
// conversion replaces with the same patterns on every page. The cache is
// emptied when it is full. Each call takes its subject back out, so a kept
// object holds no text between calls.
constexpr size_t kReplaceCacheEntries = 16;

RegExp& ReplaceRegExp(const std::u16string& pattern) {
  thread_local std::unordered_map<std::u16string, std::unique_ptr<RegExp>> cache;
  auto found = cache.find(pattern);
  if (found != cache.end()) return *found->second;
  auto re = std::make_unique<RegExp>();
  SetUpReplace(*re, pattern);
  if (cache.size() >= kReplaceCacheEntries) cache.clear();
  return *cache.emplace(pattern, std::move(re)).first->second;
}

}  // namespace

std::u16string RegexReplace(const std::u16string& subject, const std::u16string& pattern,
                            const std::u16string& replacement, RegExp* given) {
  if (pattern.empty() || subject.empty()) return subject;
  try {
    const std::u16string expanded = ConvertLineTokens(replacement, true);
    if (given != nullptr) {
      SetUpReplace(*given, pattern);
      given->SetSubject(subject);
      if (!given->ReplaceAll(std::u16string_view(expanded))) return subject;
      return given->Subject16();
    }
    RegExp& re = ReplaceRegExp(pattern);
    // The subject goes back out on every path, a raised one included.
    struct TakeBack {
      RegExp& re;
      ~TakeBack() { re.TakeSubject16(); }
    } take_back{re};
    re.SetSubject(subject);
    if (!re.ReplaceAll(std::u16string_view(expanded))) return subject;
    return re.TakeSubject16();
  } catch (const RegExpError& e) {
    throw std::runtime_error(e.what());
  }
}

Texts SplitText(const std::u16string& text, const std::u16string& separator, RegExp* given) {
  std::u16string expression = separator;
  RegExpOptions options = 0;
  if (!ParseRegexNotation(expression, options)) return SplitLiteral(text, separator);
  if (options == 0) options = kDefaultRegExpOptions;
  RegExpHolder re(given);
  re->SetOptions(options);
  re->SetPattern(std::move(expression));
  re->SetSubject(text);
  return re->Split16(0);
}

namespace {

// The first match of a wildcard pattern: its span [start, end) in the text
// and its captures joined by the separator.
struct WildcardMatch {
  size_t start = 0;
  size_t end = 0;
  std::u16string captures;
};

// A wildcard pattern cut into its literal parts P0..Pn (ASCII lowered), with
// capture_gap[i] telling whether a capture token lies between P(i-1) and Pi
// (else a skip token does). Cut once per call of the functions below and
// used for every search they make.
struct WildcardPattern {
  bool has_token = false;
  Texts parts;
  std::vector<bool> capture_gap;
};

WildcardPattern CutPattern(const std::u16string& pattern, const std::u16string& skip_token,
                           const std::u16string& capture_token) {
  WildcardPattern cut;
  const bool has_skip = !skip_token.empty() && Contains(pattern, skip_token);
  const bool has_capture = !capture_token.empty() && Contains(pattern, capture_token);
  cut.has_token = has_skip || has_capture;
  if (!cut.has_token) return cut;
  for (const auto& piece : SplitLiteral(pattern, skip_token)) {
    Texts sub = SplitLiteral(piece, capture_token);
    for (size_t k = 0; k < sub.size(); ++k) {
      cut.parts.push_back(AsciiLowerCopy(sub[k]));
      cut.capture_gap.push_back(k > 0);
    }
  }
  return cut;
}

// Each literal part is found, ignoring ASCII case, at its first occurrence
// after the previous part.
std::optional<WildcardMatch> FindWildcardMatch(std::u16string_view text,
                                               const WildcardPattern& pattern,
                                               const std::u16string& separator) {
  if (!pattern.has_token) return std::nullopt;
  const Texts& parts = pattern.parts;
  const size_t n = parts.size() - 1;
  size_t consumed = 0;  // characters of the text used so far
  WildcardMatch match;  // start: 0-based start of the whole match
  std::u16string& result = match.captures;
  for (size_t i = 0; i <= n; ++i) {
    if (consumed >= text.size()) return std::nullopt;  // nothing left to match
    const std::u16string& part = parts[i];
    if (part.empty()) {
      if (i == 0) {
        match.start = 0;
        continue;
      }
      if (i < n) return std::nullopt;  // two adjacent tokens never match
      // A trailing token runs to the end of the text. A trailing capture is
      // joined to earlier ones by the separator, like every other capture.
      if (pattern.capture_gap[i]) {
        if (!result.empty()) result += separator;
        result.append(text.substr(consumed));
      }
      consumed = text.size();
      break;
    }
    size_t hit = FindAsciiFolded(text, part, consumed);
    if (hit == kNotFound) return std::nullopt;
    if (i == 0) match.start = hit;
    if (i > 0 && pattern.capture_gap[i]) {
      if (!result.empty()) result += separator;
      result.append(text.substr(consumed, hit - consumed));
    }
    consumed = hit + part.size();
  }
  match.end = consumed;
  return match;
}

}  // namespace

std::u16string ExtractByPattern(std::u16string_view text, const std::u16string& pattern,
                                const std::u16string& separator, const std::u16string& skip_token,
                                const std::u16string& capture_token, bool whole_match) {
  // The import cuts the same pattern for every page: the last one cut on
  // this thread is kept.
  thread_local struct {
    std::u16string pattern, skip_token, capture_token;
    WildcardPattern cut;
  } last;
  if (pattern != last.pattern || skip_token != last.skip_token ||
      capture_token != last.capture_token) {
    last.cut = CutPattern(pattern, skip_token, capture_token);
    last.pattern = pattern;
    last.skip_token = skip_token;
    last.capture_token = capture_token;
  }
  std::optional<WildcardMatch> match = FindWildcardMatch(text, last.cut, separator);
  if (!match) return {};
  if (whole_match) return std::u16string(text.substr(match->start, match->end - match->start));
  // A chapter's content is most of its page: handed over, not copied.
  return std::move(match->captures);
}

std::u16string ReplaceByPattern(const std::u16string& text, const std::u16string& pattern,
                                const std::u16string& replacement) {
  static const std::u16string kSkip = kSkipToken, kCapture = kCaptureToken, kJoin = kSeparator;
  const WildcardPattern cut = CutPattern(pattern, kSkip, kCapture);
  if (!cut.has_token) return ReplaceTextAll(text, pattern, replacement);
  const bool uses_capture = Contains(replacement, u"$1");
  const size_t max_rounds = text.size() + 1;
  const size_t size_limit = kMaxPatternGrowth * text.size() + kPatternGrowthSlack;
  std::u16string result = text;
  // Which characters of the result some round's replacement put there, kept
  // from the first round that inserts anything; empty while none has (all
  // of the result is then original text).
  std::vector<uint8_t> inserted;
  std::optional<WildcardMatch> found = FindWildcardMatch(result, cut, kJoin);
  std::u16string next;
  std::vector<uint8_t> next_inserted;
  for (size_t round = 0; found && found->end > found->start && round < max_rounds; ++round) {
    const CaselessNeedle match(
        std::u16string_view(result).substr(found->start, found->end - found->start));
    std::u16string r = replacement;
    if (uses_capture) r = ReplaceTextAll(r, u"$1", found->captures);
    const bool tracking = !inserted.empty() || !r.empty();
    if (tracking && inserted.empty()) inserted.assign(result.size(), 0);
    // Every occurrence of the match, ignoring case, becomes r.
    next.clear();
    next_inserted.clear();
    next.reserve(result.size());
    if (tracking) next_inserted.reserve(result.size());
    size_t copied = 0;
    for (size_t hit = match.FindIn(result, 0); hit != kNotFound;
         hit = match.FindIn(result, copied)) {
      next.append(result, copied, hit - copied);
      next += r;
      if (tracking) {
        next_inserted.insert(next_inserted.end(), inserted.begin() + static_cast<ptrdiff_t>(copied),
                             inserted.begin() + static_cast<ptrdiff_t>(hit));
        next_inserted.insert(next_inserted.end(), r.size(), 1);
      }
      copied = hit + match.size();
    }
    next.append(result, copied, std::u16string::npos);
    if (tracking) {
      next_inserted.insert(next_inserted.end(), inserted.begin() + static_cast<ptrdiff_t>(copied),
                           inserted.end());
    }
    if (next == result) break;  // the replacement is the match itself
    result.swap(next);
    inserted.swap(next_inserted);
    // A replacement that holds a match of the pattern would recreate one in
    // every round: this round is the last.
    if (FindWildcardMatch(r, cut, {})) break;
    found = FindWildcardMatch(result, cut, kJoin);
    // A match made of text that was there from the start is one the caller
    // asked to replace, however much the replacements have grown the text:
    // such rounds use up the original text, so they end. A match that takes
    // in replaced text may be recreated round after round together with the
    // text around it; the size limit stops those.
    if (found && result.size() > size_limit && !inserted.empty() &&
        std::any_of(inserted.begin() + static_cast<ptrdiff_t>(found->start),
                    inserted.begin() + static_cast<ptrdiff_t>(found->end),
                    [](uint8_t fresh) { return fresh != 0; }))
      break;
  }
  return result;
}

std::u16string ConvertLineTokens(const std::u16string& text, bool decode) {
  static const std::pair<std::u16string, std::u16string> kTokens[] = {
      {u"#13", u"\r"}, {u"#10", u"\n"}, {u"#space", u""}};
  std::u16string out = text;
  for (const auto& [token, chars] : kTokens) {
    if (decode) {
      if (Contains(out, token)) out = ReplaceTextAll(out, token, chars);
    } else if (!chars.empty() && Contains(out, chars)) {
      out = ReplaceTextAll(out, chars, token);
    }
  }
  return out;
}

int AddText(Texts& items, const std::u16string& value) {
  const int previous = static_cast<int>(items.size());
  if (items.size() == 1 && items[0].empty())
    items[0] = value;
  else
    items.push_back(value);
  return previous;
}

int AddFlag(Flags& items, bool value) {
  items.push_back(value);
  return static_cast<int>(items.size()) - 1;
}

std::u16string RegexGroup(const std::u16string& text, const std::u16string& pattern,
                          const std::u16string& group, RegExp* given) {
  RegExpHolder re(given);
  if (!FirstMatch(*re, text, pattern)) return {};
  return GroupText(*re, group);
}

std::u16string RegexGroupFirst(const std::u16string& text, const std::u16string& patterns,
                               const std::u16string& group) {
  RegExp re;
  for (const auto& pattern : SplitLiteral(patterns, kSeparator)) {
    if (pattern.empty()) continue;
    if (FirstMatch(re, text, pattern)) return GroupText(re, group);
  }
  return {};
}

std::u16string RegexCapture(const std::u16string& text, const std::u16string& pattern) {
  std::u16string name =
      ExtractByPattern(pattern, u"(?<(*)>", kSeparator, kSkipToken, kCaptureToken, false);
  return RegexGroup(text, pattern, name.empty() ? u"1" : name);
}

std::u16string ExtractFirst(const std::u16string& text, const std::u16string& patterns) {
  for (const auto& alternative : SplitLiteral(patterns, kSeparator)) {
    std::u16string result;
    std::u16string expression = alternative;
    RegExpOptions options = 0;
    if (alternative.size() >= 5 && AsciiLowerCopy(alternative.substr(0, 5)) == u"(reg)")
      result = RegexCapture(text, alternative.substr(5));
    else if (ParseRegexNotation(expression, options))
      result = RegexCapture(text, expression);
    else
      result = ExtractByPattern(text, alternative, kSeparator, kSkipToken, kCaptureToken, false);
    if (!result.empty()) return result;
  }
  return {};
}

std::u16string ReplaceList(const std::u16string& text, const std::u16string& list) {
  const Texts items = SplitLiteral(list, kSeparator);
  std::u16string result = text;
  for (size_t i = 0; i < items.size(); i += 2) {
    const std::u16string& pattern = items[i];
    if (TrimControls(pattern).empty()) continue;
    const std::u16string replacement =
        ConvertLineTokens(i + 1 < items.size() ? items[i + 1] : std::u16string(), true);
    if (pattern.starts_with(u"(reg)") ||
        (!Contains(pattern, kCaptureToken) && LooksLikeRegex(pattern)))
      result = RegexReplace(result, pattern, replacement);
    else
      result = ReplaceByPattern(result, pattern, replacement);
  }
  return result;
}

}  // namespace orvell::extract
