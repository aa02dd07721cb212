#include "extract/regexp.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <mutex>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/unicode.h"

namespace orvell::extract {

namespace {

// Compiled code of one (pattern, options) pair. Read-only once built, so it
// is shared between RegExp objects and threads; each object keeps its own
// match data and JIT stack.
struct CompiledPattern {
  pcre2_code* code = nullptr;
  int groups = 0;
  ~CompiledPattern() { pcre2_code_free(code); }
};

PCRE2_SPTR Units(std::u16string_view text) { return reinterpret_cast<PCRE2_SPTR>(text.data()); }

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Index of the first surrogate (D800 to DFFF) at or after `from`, or the
// size: eight units at a time where the processor offers it.
size_t FirstSurrogate(const std::u16string& text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i high5 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  for (; i + 8 <= n; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(block, high5), surrogate);
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
  }
#endif
  while (i < n && (text[i] < 0xD800 || text[i] > 0xDFFF)) ++i;
  return i;
}

std::u16string Repaired(std::u16string_view text) {
  std::u16string out(text);
  RepairSurrogates(out);
  return out;
}

// Bytes of the UTF-8 form of valid UTF-16 text: a surrogate pair's four bytes
// count two per unit.
size_t Utf8Length(std::u16string_view text) {
  size_t bytes = 0;
  for (char16_t c : text)
    bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : (c >= 0xD800 && c <= 0xDFFF) ? 2 : 3;
  return bytes;
}

// Hands the start position of every match attempt to the locating search.
int RecordStart(pcre2_callout_block* block, void* data) {
  *static_cast<size_t*>(data) = block->start_match;
  return 0;
}

}  // namespace

void RepairSurrogates(std::u16string& text) {
  const size_t n = text.size();
  for (size_t i = FirstSurrogate(text, 0); i < n; i = FirstSurrogate(text, i + 1)) {
    const char16_t c = text[i];
    if (c < 0xD800 || c > 0xDFFF) continue;
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(text[i + 1]))
      ++i;
    else
      text[i] = u'\uFFFD';
  }
}

// One JIT stack per thread, larger than the engine's 32 KiB default so long
// pages do not run the JIT out of stack. Handed to the engine at match time,
// so an object may be used from any thread (one at a time).
pcre2_jit_stack* ThreadJitStack(void*) {
  struct Holder {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    ~Holder() { pcre2_jit_stack_free(stack); }
  };
  thread_local Holder holder;
  return holder.stack;  // null: the engine falls back to its own small stack
}

struct RegExp::Engine {
  pcre2_match_context* match_context = nullptr;
  std::shared_ptr<const CompiledPattern> compiled;
  pcre2_code* code = nullptr;  // compiled->code while compiled
  pcre2_match_data* match_data = nullptr;
  // The same pattern with a callout at each start position, compiled on the
  // first match that exceeds the limit; null when that form does not compile.
  std::shared_ptr<const CompiledPattern> locating;
  bool locating_tried = false;

  Engine() {
    match_context = pcre2_match_context_create(nullptr);
    if (!match_context) throw std::bad_alloc();
    pcre2_jit_stack_assign(match_context, ThreadJitStack, nullptr);
  }
  ~Engine() {
    DropCode();
    pcre2_match_context_free(match_context);
  }

  void DropCode() {
    pcre2_match_data_free(match_data);
    match_data = nullptr;
    code = nullptr;
    compiled.reset();
    locating.reset();
    locating_tried = false;
  }
};

namespace {

std::string EngineMessage(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, std::size(buffer));
  if (n < 0) return "error " + std::to_string(code);
  return ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n)));
}

uint32_t CompileOptions(RegExpOptions options) {
  uint32_t result = PCRE2_UTF;
  if (options & kCaseless) result |= PCRE2_CASELESS;
  if (options & kMultiLine) result |= PCRE2_MULTILINE;
  if (options & kSingleLine) result |= PCRE2_DOTALL;
  if (options & kExtended) result |= PCRE2_EXTENDED;
  if (options & kAnchored) result |= PCRE2_ANCHORED;
  if (options & kUngreedy) result |= PCRE2_UNGREEDY;
  if (options & kNoAutoCapture) result |= PCRE2_NO_AUTO_CAPTURE;
  return result;
}

// Compiling (with JIT) costs far more than matching a chapter page, and the
// same few expressions are compiled on every page; compiled code is kept in
// a small process-wide cache. The cache is emptied when it is full.
constexpr size_t kCacheEntries = 64;

// The pattern inside a group that begins with a callout, so that a callout
// function learns every start position the engine tries. Settings such as
// (*UTF) must stay at the very front. "\E" ends a \Q run left open, and the
// line break (under (?x), so it matches nothing) ends an extended-mode
// comment left open, so the closing parenthesis always closes the group. The
// group captures nothing: group numbers and names stay as they were.
std::u16string LocatingForm(const std::u16string& pattern) {
  auto is_setting_unit = [](char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'=';
  };
  size_t front = 0;
  while (pattern.compare(front, 2, u"(*") == 0) {
    size_t end = front + 2;
    while (end < pattern.size() && is_setting_unit(pattern[end])) ++end;
    if (end >= pattern.size() || pattern[end] != u')') break;
    front = end + 1;
  }
  return pattern.substr(0, front) + u"(?C255)(?:" + pattern.substr(front) + u"\\E(?x)\n)";
}

// The option byte of a cache key; bit 7 marks the locating form.
constexpr unsigned kLocatingKey = 0x80;

std::shared_ptr<const CompiledPattern> CompilePattern(const std::u16string& pattern,
                                                      RegExpOptions options,
                                                      bool locating = false) {
  static std::mutex mutex;
  static std::unordered_map<std::u16string, std::shared_ptr<const CompiledPattern>> cache;
  std::u16string key = static_cast<char16_t>(options | (locating ? kLocatingKey : 0u)) + pattern;
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
  }
  std::unique_ptr<pcre2_compile_context, void (*)(pcre2_compile_context*)> context(
      pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
  if (!context) throw std::bad_alloc();
  pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto compiled = std::make_shared<CompiledPattern>();
  const std::u16string text = locating ? LocatingForm(pattern) : pattern;
  // The pattern is valid UTF-16 (see RepairSurrogates).
  compiled->code =
      pcre2_compile(Units(text), text.size(), CompileOptions(options) | PCRE2_NO_UTF_CHECK, &error,
                    &offset, context.get());
  // The offset is told in bytes of the pattern's UTF-8 form.
  if (!compiled->code)
    throw RegExpError("Error in regular expression at offset " +
                      std::to_string(Utf8Length(std::u16string_view(text).substr(
                          0, std::min<size_t>(offset, text.size())))) +
                      ": " + EngineMessage(error));
  // JIT is an optimisation only: a pattern it cannot handle runs interpreted.
  pcre2_jit_compile(compiled->code, PCRE2_JIT_COMPLETE);
  uint32_t count = 0;
  pcre2_pattern_info(compiled->code, PCRE2_INFO_CAPTURECOUNT, &count);
  compiled->groups = static_cast<int>(count);
  std::lock_guard<std::mutex> lock(mutex);
  if (cache.size() >= kCacheEntries) cache.clear();
  cache.emplace(std::move(key), compiled);
  return compiled;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

bool IsWordUnit(UChar32 c) { return u_isalnum(c) || c == '_'; }

enum class CaseForm { Upper, Lower, First, Words };

std::u16string ChangeCase(const std::u16string& text, CaseForm form) {
  if (text.empty()) return {};
  std::u16string out(text.size() * 3 + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  auto* dst = reinterpret_cast<UChar*>(out.data());
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  int32_t len;
  if (form == CaseForm::Upper)
    len = u_strToUpper(dst, static_cast<int32_t>(out.size()), src,
                       static_cast<int32_t>(text.size()), "", &status);
  else
    len = u_strToLower(dst, static_cast<int32_t>(out.size()), src,
                       static_cast<int32_t>(text.size()), "", &status);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<size_t>(len));
  if (form == CaseForm::First || form == CaseForm::Words) {
    // Upper-case the first character (First) or the first character of every
    // run of word characters (Words), one code point at a time.
    bool previous_word = false;
    for (size_t i = 0; i < out.size();) {
      size_t start = i;
      UChar32 c;
      U16_NEXT(out.data(), i, out.size(), c);
      bool starts_word = form == CaseForm::First ? start == 0 : (!previous_word && IsWordUnit(c));
      if (starts_word) {
        UChar32 up = u_toupper(c);
        if (U16_LENGTH(up) == static_cast<int32_t>(i - start)) {
          size_t j = start;
          U16_APPEND_UNSAFE(out.data(), j, up);
        }
      }
      previous_word = IsWordUnit(c);
      if (form == CaseForm::First && i > 0) break;
    }
  }
  return out;
}

}  // namespace

RegExp::RegExp() : engine_(std::make_unique<Engine>()) {}
RegExp::~RegExp() = default;

void RegExp::SetPattern(std::u16string pattern) {
  RepairSurrogates(pattern);
  if (pattern == pattern_ && engine_->code) return;
  pattern_ = std::move(pattern);
  engine_->DropCode();
  found_ = false;
}

void RegExp::SetPattern(std::string_view utf8_pattern) { SetPattern(FromUtf8(utf8_pattern)); }

std::string RegExp::Pattern() const { return ToUtf8(pattern_); }

void RegExp::SetSubject(std::u16string subject) {
  RepairSurrogates(subject);
  subject_ = std::move(subject);
  found_ = false;
  ovector_.clear();
}

void RegExp::SetSubject(std::string_view utf8_subject) { SetSubject(FromUtf8(utf8_subject)); }

std::u16string RegExp::TakeSubject16() {
  std::u16string subject = std::move(subject_);
  subject_.clear();
  found_ = false;
  ovector_.clear();
  return subject;
}

std::string RegExp::Subject() const { return ToUtf8(subject_); }

void RegExp::SetOptions(RegExpOptions options) {
  if (options == options_) return;
  options_ = options;
  engine_->DropCode();
  found_ = false;
}

void RegExp::SetMatchLimit(uint32_t limit) {
  pcre2_set_match_limit(engine_->match_context, limit ? limit : 10000000u);
}

void RegExp::Compile() {
  if (engine_->code) return;
  if (pattern_.empty()) throw RegExpError("Specify a regular expression to match");
  std::shared_ptr<const CompiledPattern> compiled = CompilePattern(pattern_, options_);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled->code, nullptr);
  if (!data) throw std::bad_alloc();
  engine_->compiled = std::move(compiled);
  engine_->code = engine_->compiled->code;
  engine_->match_data = data;
  groups_ = engine_->compiled->groups;
}

int RegExp::RunEngine(bool locating, size_t offset) {
  pcre2_code* code = locating ? engine_->locating->code : engine_->code;
  // Subjects are valid UTF-16 once set (see RepairSurrogates), so the
  // engine's own check, which would rescan the rest of the subject on every
  // call, is skipped.
  return pcre2_match(code, Units(subject_), subject_.size(), offset,
                     PCRE2_NOTEMPTY | PCRE2_NO_UTF_CHECK, engine_->match_data,
                     engine_->match_context);
}

bool RegExp::IsLimitHit(int rc) {
  return rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT ||
         rc == PCRE2_ERROR_HEAPLIMIT || rc == PCRE2_ERROR_JIT_STACKLIMIT;
}

int RegExp::RunLocating(size_t offset, size_t& limit_start) {
  if (!engine_->locating_tried) {
    engine_->locating_tried = true;
    try {
      engine_->locating = CompilePattern(pattern_, options_, true);
    } catch (const RegExpError&) {
      engine_->locating.reset();  // a pattern this form breaks keeps the old rule
    }
  }
  if (!engine_->locating) return PCRE2_ERROR_NOMATCH;
  limit_start = offset;
  pcre2_set_callout(engine_->match_context, RecordStart, &limit_start);
  const int rc = RunEngine(true, offset);
  pcre2_set_callout(engine_->match_context, nullptr, nullptr);
  return rc;
}

bool RegExp::MatchFrom(size_t offset) {
  Compile();
  found_ = false;
  ovector_.clear();
  if (offset > subject_.size()) return false;
  int rc = RunEngine(false, offset);
  // A start position whose attempt exceeds the engine's limits has no match;
  // the search goes on from the next position, so one pathological spot
  // hides no later match. The engine does not tell where the limit was hit:
  // the search is run again with a callout at each start position, and the
  // last position it reports is the one that hit the limit.
  while (IsLimitHit(rc) && limit_hits_ < kMaxLimitHits) {
    ++limit_hits_;
    size_t limit_start = offset;
    rc = RunLocating(offset, limit_start);
    if (!IsLimitHit(rc)) break;
    offset = limit_start + 1;
    if (offset < subject_.size() && IsLowSurrogate(subject_[offset]))
      ++offset;  // the next character, not the second half of this one
    if (offset > subject_.size()) return false;
    rc = RunEngine(false, offset);
  }
  if (rc == PCRE2_ERROR_NOMATCH || IsLimitHit(rc)) return false;
  if (rc < 0) throw RegExpError(EngineMessage(rc));
  const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(engine_->match_data);
  uint32_t pairs = pcre2_get_ovector_count(engine_->match_data);
  ovector_.assign(ov, ov + 2 * pairs);
  // \K can report a match that starts after its end; such a match is unusable.
  if (ovector_[0] > ovector_[1] || ovector_[1] > subject_.size()) {
    ovector_.clear();
    return false;
  }
  found_ = true;
  return true;
}

bool RegExp::Match() {
  limit_hits_ = 0;
  return MatchFrom(0);
}

bool RegExp::MatchAgain() {
  if (!found_) return false;
  // A match is never empty, so its end lies beyond where its search began
  // and the search always moves on.
  return MatchFrom(ovector_[1]);
}

int RegExp::GroupCount() {
  Compile();
  return groups_;
}

std::u16string RegExp::Group16(int n) const {
  if (!found_ || n < 0 || static_cast<size_t>(2 * n + 1) >= ovector_.size()) return {};
  size_t b = ovector_[2 * n], e = ovector_[2 * n + 1];
  if (b == PCRE2_UNSET || e == PCRE2_UNSET || b > e || e > subject_.size()) return {};
  return subject_.substr(b, e - b);
}

std::string RegExp::Group(int n) const { return ToUtf8(Group16(n)); }

size_t RegExp::MatchedOffset() const {
  return found_ ? Utf8Length(std::u16string_view(subject_).substr(0, ovector_[0])) : 0;
}

size_t RegExp::MatchedLength() const {
  return found_ ? Utf8Length(
                      std::u16string_view(subject_).substr(ovector_[0], ovector_[1] - ovector_[0]))
                : 0;
}

int RegExp::NamedGroup(std::u16string_view name) {
  Compile();
  const std::u16string key = Repaired(name);  // zero-terminated for the engine
  int n = pcre2_substring_number_from_name(engine_->code, Units(key));
  if (n == PCRE2_ERROR_NOUNIQUESUBSTRING) {
    PCRE2_SPTR first = nullptr, last = nullptr;
    int size = pcre2_substring_nametable_scan(engine_->code, Units(key), &first, &last);
    if (size > 0) n = first[0];  // a 16-bit name entry starts with its group number
  }
  return n > 0 ? n : -1;
}

int RegExp::NamedGroup(std::string_view utf8_name) { return NamedGroup(FromUtf8(utf8_name)); }

std::string RegExp::ExpandReplacement(std::string_view utf8_replacement) {
  return ToUtf8(ExpandReplacement(std::u16string_view(FromUtf8(utf8_replacement))));
}

std::u16string RegExp::ExpandReplacement(std::u16string_view r) {
  std::u16string out;
  out.reserve(r.size());
  const int groups = GroupCount();
  // Reads a group number of one digit at r[i], taking a second digit when the
  // pattern has that many groups. Advances i past the digits.
  auto read_number = [&](size_t& i) {
    int n = r[i] - u'0';
    ++i;
    if (i < r.size() && IsDigit(r[i]) && n * 10 + (r[i] - u'0') <= groups) {
      n = n * 10 + (r[i] - u'0');
      ++i;
    }
    return n;
  };
  auto append_group = [&](int n) {
    if (n >= 0 && n <= groups) out += Group16(n);
  };
  auto append_named = [&](std::u16string_view name) {
    bool numeric = !name.empty() && name.size() < 6;
    int number = 0;
    for (size_t k = 0; numeric && k < name.size(); ++k) {
      numeric = IsDigit(name[k]);
      number = number * 10 + (name[k] - u'0');
    }
    if (numeric)
      append_group(number);
    else if (!name.empty())
      append_group(NamedGroup(name));
  };
  for (size_t i = 0; i < r.size();) {
    char16_t c = r[i];
    if ((c != u'$' && c != u'\\') || i + 1 >= r.size()) {
      out += c;
      ++i;
      continue;
    }
    char16_t d = r[i + 1];
    if (IsDigit(d)) {
      i += 1;
      append_group(read_number(i));
      continue;
    }
    if (c == u'$') {
      switch (d) {
        case u'{': {
          size_t close = r.find(u'}', i + 2);
          if (close == std::u16string_view::npos) break;
          append_named(r.substr(i + 2, close - i - 2));
          i = close + 1;
          continue;
        }
        case u'&':
          out += Group16(0);
          i += 2;
          continue;
        case u'_':
          out += subject_;
          i += 2;
          continue;
        case u'`':
          if (found_) out += subject_.substr(0, ovector_[0]);
          i += 2;
          continue;
        case u'\'':
          if (found_) out += subject_.substr(ovector_[1]);
          i += 2;
          continue;
        case u'+':
          if (groups > 0) append_group(groups);
          i += 2;
          continue;
        case u'$':
          out += u'$';
          i += 2;
          continue;
        default:
          break;
      }
    } else {
      switch (d) {
        case u'g':
          if (i + 2 < r.size() && r[i + 2] == u'<') {
            size_t close = r.find(u'>', i + 3);
            if (close == std::u16string_view::npos) break;
            append_named(r.substr(i + 3, close - i - 3));
            i = close + 1;
            continue;
          }
          break;
        case u'$':
          out += u'$';
          i += 2;
          continue;
        case u'\\':
          out += u'\\';
          i += 2;
          continue;
        case u'U':
        case u'u':
        case u'L':
        case u'l':
        case u'F':
        case u'f':
        case u'I':
        case u'i': {
          if (i + 2 >= r.size() || !IsDigit(r[i + 2])) break;
          CaseForm form = (d == u'U' || d == u'u')   ? CaseForm::Upper
                          : (d == u'L' || d == u'l') ? CaseForm::Lower
                          : (d == u'F' || d == u'f') ? CaseForm::First
                                                     : CaseForm::Words;
          i += 2;
          int n = read_number(i);
          if (n <= groups) out += ChangeCase(Group16(n), form);
          continue;
        }
        default:
          break;
      }
    }
    out += c;  // a $ or \ that starts no reference stands for itself
    ++i;
  }
  return out;
}

bool RegExp::ReplaceAll(std::string_view utf8_replacement) {
  return ReplaceAll(std::u16string_view(FromUtf8(utf8_replacement)));
}

bool RegExp::ReplaceAll(std::u16string_view replacement) {
  if (!Match()) return false;
  // A lone surrogate in the replacement would make the new subject invalid.
  std::u16string repaired;
  if (!IsValidUtf16(replacement)) {
    repaired = Repaired(replacement);
    replacement = repaired;
  }
  std::u16string out;
  out.reserve(subject_.size());
  size_t copied = 0;
  do {
    if (ovector_[0] < copied) break;  // only \K could report such a match
    out.append(subject_, copied, ovector_[0] - copied);
    out += ExpandReplacement(replacement);
    copied = ovector_[1];
  } while (MatchAgain());
  out.append(subject_, copied, std::u16string::npos);
  subject_ = std::move(out);
  found_ = false;
  ovector_.clear();
  return true;
}

std::vector<std::string> RegExp::Split(int limit) {
  std::vector<std::string> pieces;
  for (const std::u16string& piece : Split16(limit)) pieces.push_back(ToUtf8(piece));
  return pieces;
}

std::vector<std::u16string> RegExp::Split16(int limit) {
  std::vector<std::u16string> pieces;
  size_t copied = 0;
  if (limit != 1 && Match()) {
    do {
      if (ovector_[0] < copied) break;
      pieces.push_back(subject_.substr(copied, ovector_[0] - copied));
      copied = ovector_[1];
      if (limit > 0 && static_cast<int>(pieces.size()) == limit - 1) break;
    } while (MatchAgain());
  }
  pieces.push_back(subject_.substr(copied));
  return pieces;
}

}  // namespace orvell::extract
