#include "extract/html_to_text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/unicode.h"
#include "extract/html_markup.h"
#include "extract/pattern.h"
#include "extract/regexp.h"
#include "extract/text_search.h"
#include "extract/upper_table.h"

namespace orvell::extract {
namespace {

using markup::kAmpRow;
using markup::kBlankLine;
using markup::kBlock;
using markup::kEntities;
using markup::kIdeographicAtEdge;
using markup::kInvisible;
using markup::kMarkupMatchLimit;
using markup::kSpaceAfterBreak;
using markup::kSpaceBeforeBreak;
using markup::kTags;

bool Has(std::u16string_view s, std::u16string_view part) { return FindText(s, part) != kNotFound; }

bool HasUnit(std::u16string_view s, char16_t unit) { return FindUnit(s, unit) != kNotFound; }

// A text written anew from an older one in one walk over it: each
// replacement moves what lies between it and the one before into place,
// then puts in its own units. The passes here replace nothing with more
// than it takes out, so the new text fits the room of the old one: another
// buffer of its size, or the old text's own, written behind where it is
// read.
class Rewrite {
 public:
  Rewrite(std::u16string_view from, char16_t* room) : from_(from), start_(room), out_(room) {}

  // from[at, end) becomes `instead`; returns `end`, where the walk goes on.
  size_t Replace(size_t at, size_t end, std::u16string_view instead) {
    Put(from_.data() + copied_, at - copied_);
    // A unit or two, from a table or a literal: never the text's own.
    for (char16_t unit : instead) *out_++ = unit;
    copied_ = end;
    return end;
  }
  // Puts in the rest of the old text; returns the new text's length.
  size_t Finish() {
    Put(from_.data() + copied_, from_.size() - copied_);
    copied_ = from_.size();
    return static_cast<size_t>(out_ - start_);
  }
  // How much of the old text is in the new one: 0 before any replacement.
  size_t copied() const { return copied_; }
  // Whether the new text so far ends in `unit`.
  bool EndsIn(char16_t unit) const { return out_ != start_ && out_[-1] == unit; }

 private:
  void Put(const char16_t* units, size_t count) {
    // In place, the text before the first replacement is where it belongs.
    if (out_ != units) std::char_traits<char16_t>::move(out_, units, count);
    out_ += count;
  }

  std::u16string_view from_;
  char16_t* start_;
  char16_t* out_;
  size_t copied_ = 0;
};

// What one pass over a text's "&", "\" and "%" finds.
struct Marks {
  // Bit i set when row i of kEntities occurs (exact case).
  uint32_t entities = 0;
  // An escape "\u" or "%u", the "u" in either case, occurs: the text is
  // then unescaped. Replacing the entities makes or unmakes none, as no
  // entity's name or text holds a "\", a "%" or a "u" after either, and no
  // text ends in one.
  bool escapes = false;
};

// The rows of kEntities by the second unit of their names (ASCII).
struct RowsBySecondUnit {
  uint32_t rows[128] = {};
  constexpr RowsBySecondUnit() {
    for (size_t row = 0; row < std::size(kEntities); ++row)
      rows[kEntities[row].name[1]] |= 1u << row;
  }
};
constexpr RowsBySecondUnit kRowsBySecondUnit;

Marks MarksIn(std::u16string_view text) {
  Marks marks;
  ForEachUnitOf(text, u"&\\%", 0, [&](size_t at) {
    const std::u16string_view rest = text.substr(at);
    if (rest.size() < 2) return kNotFound;
    if (rest[0] != u'&') {
      marks.escapes = marks.escapes || rest[1] == u'u' || rest[1] == u'U';
      return at + 1;
    }
    if (rest[1] >= 128) return at + 1;
    for (uint32_t rows = kRowsBySecondUnit.rows[rest[1]]; rows != 0; rows &= rows - 1) {
      const auto row = static_cast<size_t>(__builtin_ctz(rows));
      if (rest.starts_with(kEntities[row].name)) marks.entities |= 1u << row;
    }
    return at + 1;
  });
  return marks;
}

// The text with the names of the rows in `present` replaced, each ignoring
// case as ReplaceTextAll does, in one pass instead of one per row. Gives what
// the rows replaced in turn give as long as "&amp;" is not among them: no
// other row's text holds a "&" or a letter, so no replacement makes or
// unmakes a name, and two names never overlap (each holds one "&", its
// first unit).
//
// With `flatten`, the same pass does what FlattenLines then does: every CR
// and LF removed and every TAB made a space. No entity's name or text holds
// one of those.
//
// Every row's text is one unit and its name longer, so the result is never
// longer than the text: it is written into room for the text and cut after.
template <bool kFlatten>
std::u16string ReplaceEntitiesInOnePass(std::u16string_view text, uint32_t present) {
  static_assert([] {
    for (const markup::Entity& row : kEntities)
      if (row.text.size() != 1 || row.name.size() < 2) return false;
    return true;
  }());
  const char16_t* up = UpperTable();
  std::u16string out(text.size(), u'\0');
  Rewrite rewrite(text, out.data());
  auto visit = [&](size_t at) {
    if (kFlatten && text[at] != u'&') {
      // A CR LF, the common line end, goes as one.
      const bool crlf = text[at] == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n';
      return rewrite.Replace(at, at + (crlf ? 2 : 1), text[at] == u'\t' ? u" " : u"");
    }
    for (size_t row = 0; present >> row != 0; ++row) {
      const std::u16string_view name = kEntities[row].name;
      if ((present >> row & 1u) == 0 || text.size() - at < name.size()) continue;
      size_t k = 1;
      while (k < name.size() && up[text[at + k]] == up[name[k]]) ++k;
      if (k < name.size()) continue;
      return rewrite.Replace(at, at + name.size(), kEntities[row].text);
    }
    return at + 1;
  };
  if constexpr (kFlatten)
    ForEachUnitOf(text, u"&\r\n\t", 0, visit);
  else
    ForEachUnitOf(text, u"&", 0, visit);
  out.resize(rewrite.Finish());
  return out;
}

// The alternatives of the first group of an expression of the form
// "<(name|name|...)...", as they are written.
std::vector<std::u16string_view> AlternativesOf(std::u16string_view pattern) {
  std::vector<std::u16string_view> names;
  const size_t open = pattern.find(u'(');
  const std::u16string_view list = pattern.substr(open + 1, pattern.find(u')') - open - 1);
  for (size_t at = 0;;) {
    const size_t bar = list.find(u'|', at);
    names.push_back(list.substr(at, bar == std::u16string_view::npos ? bar : bar - at));
    if (bar == std::u16string_view::npos) return names;
    at = bar + 1;
  }
}

// The units after a "<" at which an expression of the form
// "<(name|name|...)..." may match: the first letters of its names in either
// case, and any unit above ASCII, which may match a letter under the
// engine's caseless matching ("ſ" matches "s").
class FirstLetters {
 public:
  explicit FirstLetters(std::u16string_view pattern) {
    for (std::u16string_view name : AlternativesOf(pattern)) {
      const char16_t first = AsciiLower(name[0]);
      if (first < 128) ascii_[first] = true;
      if (first >= u'a' && first <= u'z') ascii_[first - 32] = true;
    }
  }
  bool MayOpen(char16_t c) const { return c >= 128 || ascii_[c]; }

 private:
  bool ascii_[128] = {};
};

// False only when no "<" in the text is followed by a unit at which the
// expression of `letters` may match: it then matches nowhere, and its pass
// can be left out.
bool MayOpenNamedTag(std::u16string_view text, const FirstLetters& letters) {
  bool may = false;
  ForEachUnitOf(text, u"<", 0, [&](size_t at) {
    if (at + 1 >= text.size()) return kNotFound;
    may = letters.MayOpen(text[at + 1]);
    return may ? kNotFound : at + 1;
  });
  return may;
}

// False only when the text holds no surrogate, no long s and no Kelvin
// sign: the units for which the passes done by code repair the text as the
// engine would, or leave it to the expressions. One scan for all three,
// where each pass would look for its own.
bool MayHoldTraps(std::u16string_view text) {
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high5 = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  const __m128i long_s = _mm_set1_epi16(0x017F);
  const __m128i kelvin = _mm_set1_epi16(0x212A);
  for (; i + 8 <= n; i += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    __m128i hit = _mm_cmpeq_epi16(_mm_and_si128(block, high5), surrogate);
    hit = _mm_or_si128(hit, _mm_cmpeq_epi16(block, long_s));
    hit = _mm_or_si128(hit, _mm_cmpeq_epi16(block, kelvin));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; i < n; ++i) {
    if ((s[i] >= 0xD800 && s[i] <= 0xDFFF) || s[i] == u'\u017F' || s[i] == u'\u212A') return true;
  }
  return false;
}

// The names an expression of the form "<(name|name|...)..." opens with, for
// BlockTagsAsBreaks: each ASCII letters, the last of which may stand for any
// ASCII digit (as in "h\d"). Empty when some name has another form.
std::vector<std::u16string> NamesOf(std::u16string_view pattern) {
  std::vector<std::u16string> names;
  for (std::u16string_view written : AlternativesOf(pattern)) {
    std::u16string name(written);
    if (name.ends_with(u"\\d")) name.replace(name.size() - 2, 2, u"#");
    for (char16_t c : name) {
      if (c != u'#' && !(AsciiLower(c) >= u'a' && AsciiLower(c) <= u'z')) return {};
    }
    names.push_back(AsciiLowerCopy(name));
  }
  return names;
}

// The names of NamesOf by their first letter, so that a "<" followed by no
// such letter costs one look.
struct TagNames {
  bool any = false;  // false when NamesOf could not read the names
  std::vector<std::u16string> by_first[26];
  explicit TagNames(const std::vector<std::u16string>& names) : any(!names.empty()) {
    for (const std::u16string& name : names) by_first[name[0] - u'a'].push_back(name);
  }
  // The names that may stand where `c` is, ignoring ASCII case; null when none.
  const std::vector<std::u16string>* StartingWith(char16_t c) const {
    c = AsciiLower(c);
    if (c < u'a' || c > u'z' || by_first[c - u'a'].empty()) return nullptr;
    return &by_first[c - u'a'];
  }
};

// True when `name` (from NamesOf) stands at `at`, ignoring ASCII case.
bool NameAt(std::u16string_view text, size_t at, std::u16string_view name) {
  if (text.size() - at < name.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    const char16_t c = text[at + k];
    if (name[k] == u'#' ? !(c >= u'0' && c <= u'9') : AsciiLower(c) != name[k]) return false;
  }
  return true;
}

// The units that end a block tag's line before its ">": those "." does not
// match under any-newline.
bool EndsTagLine(char16_t c) {
  return c == u'\r' || c == u'\n' || c == u'\x0B' || c == u'\f' || c == u'\x85' || c == u'\u2028' ||
         c == u'\u2029';
}

// The ">" of the block tag that starts at the "<" at `at` (one of `names`,
// then up to the first ">", which must come before any line's end), or
// kNotFound. Sets `too_long` for a name followed by more than a tag could
// hold before its end: the expression could see more there.
size_t BlockTagEnd(std::u16string_view text, size_t at, const TagNames& names, bool& too_long) {
  constexpr size_t kLongestTag = 4096;
  const std::vector<std::u16string>* candidates = names.StartingWith(text[at + 1]);
  bool named = false;
  for (size_t k = 0; candidates != nullptr && k < candidates->size() && !named; ++k)
    named = NameAt(text, at + 1, (*candidates)[k]);
  if (!named) return kNotFound;
  size_t end = at + 1;
  while (end < text.size() && text[end] != u'>' && !EndsTagLine(text[end])) ++end;
  too_long = end - at > kLongestTag;
  return !too_long && end < text.size() && text[end] == u'>' ? end : kNotFound;
}

// Every opening block tag made a line break, in place and in one pass, as
// the `block` expression does it: a "<", one of `names` ignoring case, then
// up to the first ">", which must come before any line's end. The text is
// repaired as the engine's subject is (when it may hold a trap). Returns
// false, with the text only repaired, where the expression could see more:
// a Kelvin sign (which the engine takes as a "k") or a tag far longer than
// tags are. Otherwise sets `may_open` as MayOpenNamedTag(result, letters)
// would: a "<" it keeps is followed in the result by what followed it here
// (a "<" is no letter), and one inside a tag it takes is gone.
bool BlockTagsAsBreaks(std::u16string& text, const TagNames& names, bool traps,
                       const FirstLetters& letters, bool& may_open) {
  if (!names.any) return false;
  if (traps) {
    if (FindUnit(text, u'\u212A') != kNotFound) return false;
    RepairSurrogates(text);
  }
  may_open = false;
  std::u16string out;
  size_t copied = 0;
  bool too_long = false;
  ForEachUnitOf(text, u"<", 0, [&](size_t at) {
    if (at + 1 >= text.size()) return kNotFound;
    const char16_t next = text[at + 1];
    const size_t end = BlockTagEnd(text, at, names, too_long);
    if (too_long) return kNotFound;
    const bool named = end != kNotFound;
    if (!named) {
      may_open = may_open || letters.MayOpen(next);
      return at + 1;
    }
    if (out.empty()) out.reserve(text.size());
    out.append(text, copied, at - copied);
    out.append(u"\r\n");
    copied = end + 1;
    return copied;
  });
  if (too_long) return false;
  if (copied == 0) return true;
  out.append(text, copied, std::u16string::npos);
  text.swap(out);
  return true;
}

// The invisible elements of a text as the `invisible` expression finds
// them: a "<", one of `names` ignoring case, then everything up to the
// first "</", that name and ">" after it; an element never closed is none.
// It keeps count of the most steps the engine could take on the text, and
// turns `costly` once they could come near its limit: the expression may
// then see otherwise, and must be left to do the pass.
class InvisibleElements {
 public:
  InvisibleElements(std::u16string_view text, const TagNames& names)
      : text_(text), names_(names), steps_(kStepsPerUnit * text.size()) {}

  bool costly() const { return steps_ > kMostSteps; }

  // The end of the element that starts at the "<" at `at`, or kNotFound.
  // Called for the text's "<"s in order, except those inside an element.
  size_t EndAt(size_t at) {
    steps_ += kStepsPerStart;
    if (at + 1 >= text_.size()) return kNotFound;
    const std::vector<std::u16string>* candidates = names_.StartingWith(text_[at + 1]);
    for (size_t k = 0; candidates != nullptr && k < candidates->size() && !costly(); ++k) {
      const std::u16string& name = (*candidates)[k];
      if (!NameAt(text_, at + 1, name)) continue;
      const size_t content = at + 1 + name.size();
      const size_t closing = ClosingAfter(name, content);
      steps_ += kStepsPerContentUnit * ((closing == kNotFound ? text_.size() : closing) - content);
      if (closing != kNotFound && !costly()) return closing + name.size() + 3;
    }
    return kNotFound;
  }

 private:
  // The most steps the engine could take, kept far below its limit: a few
  // for each place it could start at, more at each "<", and a few for each
  // unit of an element's content that it passes over.
  static constexpr size_t kStepsPerUnit = 2, kStepsPerStart = 16, kStepsPerContentUnit = 8;
  static constexpr size_t kMostSteps = kMarkupMatchLimit / 2;
  // Where each name's closing tag was last looked for and found, so that an
  // element never closed costs one search, not one per "<" after it.
  struct Closing {
    const std::u16string* name;
    std::u16string tag;
    size_t from, at;
  };

  size_t ClosingAfter(const std::u16string& name, size_t from) {
    auto it = std::find_if(closings_.begin(), closings_.end(),
                           [&](const Closing& c) { return c.name == &name; });
    if (it == closings_.end()) {
      closings_.push_back({&name, u"</" + name + u">", from, kNotFound});
      it = closings_.end() - 1;
    } else if (it->from <= from && (it->at == kNotFound || it->at >= from)) {
      return it->at;
    }
    it->from = from;
    it->at = FindAsciiFolded(text_, it->tag, from);
    return it->at;
  }

  std::u16string_view text_;
  const TagNames& names_;
  size_t steps_;
  std::vector<Closing> closings_;
};

// Every invisible element removed as the `invisible` expression removes it,
// in one pass (see InvisibleElements). The text is repaired as the engine's
// subject is, when it may hold a trap (MayHoldTraps). Returns false, with
// the text only repaired, where the expression could see otherwise: a long
// s (which the engine takes as an "s"), or a text on which the engine could
// come near its match limit.
bool RemoveInvisibleElements(std::u16string& text, const TagNames& names, bool traps) {
  if (!names.any) return false;
  if (traps) {
    if (FindUnit(text, u'\u017F') != kNotFound) return false;
    RepairSurrogates(text);
  }
  InvisibleElements elements(text, names);
  std::u16string out;
  size_t copied = 0;
  if (!elements.costly()) {
    ForEachUnitOf(text, u"<", 0, [&](size_t at) {
      const size_t end = elements.EndAt(at);
      if (elements.costly()) return kNotFound;
      if (end == kNotFound) return at + 1 < text.size() ? at + 1 : kNotFound;
      if (out.empty()) out.reserve(text.size());
      out.append(text, copied, at - copied);
      copied = end;
      return copied;
    });
  }
  if (elements.costly()) return false;
  if (copied == 0) return true;
  out.append(text, copied, std::u16string::npos);
  text.swap(out);
  return true;
}

// The closing tag ("</", ASCII letters and digits, ">") that starts at the
// "<" at `at`: the index of its ">", or kNotFound when what starts there is
// no such tag.
size_t ClosingTagEnd(std::u16string_view text, size_t at) {
  size_t end = at + 2;
  while (end < text.size() && IsAsciiAlnum(text[end])) ++end;
  return end < text.size() && text[end] == u'>' ? end : kNotFound;
}

// Every closing tag ("</" up to the next ">") removed, as
// ReplaceByPattern(text, "</(*)>", "") removes them: one round per distinct
// tag, each taking every occurrence ignoring case. When the name of every
// tag is ASCII letters and digits, the rounds take exactly the tags, unless
// taking them joins a "<" and a "/" into a new "</"; that case is done here
// in one pass, and any other is handed to the rounds.
std::u16string RemoveClosingTags(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  size_t copied = 0;
  bool other = false;
  ForEachUnitOf(text, u"<", 0, [&](size_t at) {
    if (at + 1 >= text.size()) return kNotFound;
    if (text[at + 1] != u'/') return at + 1;
    const size_t end = ClosingTagEnd(text, at);
    if (end == kNotFound) {
      other = true;
      return kNotFound;
    }
    out.append(text, copied, at - copied);
    copied = end + 1;
    return copied;
  });
  if (other) return ReplaceByPattern(text, u"</(*)>", u"");
  out.append(text, copied, std::u16string::npos);
  if (FindText(out, u"</") != kNotFound) return ReplaceByPattern(text, u"</(*)>", u"");
  return out;
}

// The invisible elements removed, the block tags made line breaks and the
// closing tags removed in one walk over the text's "<"s, into a new text:
// what the passes give one after another, each over the whole text, as long
// as no pass joins what an earlier one left into something a later one
// takes, and no tag pass is needed between them. The walk ends, returning
// false with the text as it was, wherever that could happen:
// - a removal right after a "<": the "<" and what follows could make a tag;
// - a "<" inside a block tag: the invisible pass could take part of it;
// - a "</" that is no closing tag of letters and digits, or a closing tag
//   whose removal puts a "<" before a "/": RemoveClosingTags hands those on;
// - a "<" kept before a letter of a tag name (or a unit above ASCII): the
//   tag pass would run;
// - where InvisibleElements or BlockTagEnd leave it to the expressions;
// - a "<" before a "!" or a "?", in an invisible element too: it may start a
//   comment or a declaration, which are taken out before any of the passes.
// The text holds no trap (MayHoldTraps), so no pass would repair it.
bool MarkupInOneWalk(std::u16string& text, const TagNames& invisible_names,
                     const TagNames& block_names, const FirstLetters& tag_letters) {
  if (!invisible_names.any || !block_names.any) return false;
  InvisibleElements invisible(text, invisible_names);
  if (invisible.costly()) return false;
  // The new text is made in a buffer the thread keeps, which then keeps the
  // old text's: a page costs no allocation here. What a drop puts in is
  // shorter than what it takes out (a block tag, three units or more,
  // becomes a line break of two), so room for the text is enough.
  thread_local std::u16string kept;
  if (kept.size() < text.size()) kept.resize(text.size());
  Rewrite rewrite(text, kept.data());
  bool hand_on = false;
  // Whether the new text ends in a "<" when what lies before `at` is in it.
  auto ends_in_opening = [&](size_t at) {
    return at > rewrite.copied() ? text[at - 1] == u'<' : rewrite.EndsIn(u'<');
  };
  // Whether a "<" in [from, end) comes before a "!" or a "?".
  const std::u16string_view view(text);
  auto opens_declaration = [&](size_t from, size_t end) {
    for (size_t at = FindUnit(view.substr(0, end), u'<', from); at != kNotFound;
         at = FindUnit(view.substr(0, end), u'<', at + 1)) {
      if (at + 1 < text.size() && (text[at + 1] == u'!' || text[at + 1] == u'?')) return true;
    }
    return false;
  };
  ForEachUnitOf(text, u"<", 0, [&](size_t at) {
    if (at + 1 >= text.size()) return kNotFound;
    const size_t element_end = invisible.EndAt(at);
    hand_on = invisible.costly() || (element_end != kNotFound &&
                                     (ends_in_opening(at) || opens_declaration(at, element_end)));
    if (hand_on) return kNotFound;
    if (element_end != kNotFound) return rewrite.Replace(at, element_end, u"");
    bool too_long = false;
    const size_t block_end = BlockTagEnd(text, at, block_names, too_long);
    hand_on = too_long || (block_end != kNotFound &&
                           FindUnit(view.substr(0, block_end), u'<', at + 1) != kNotFound);
    if (hand_on) return kNotFound;
    if (block_end != kNotFound) return rewrite.Replace(at, block_end + 1, u"\r\n");
    const char16_t next = text[at + 1];
    if (next == u'/') {
      const size_t closing_end = ClosingTagEnd(text, at);
      hand_on = closing_end == kNotFound || (ends_in_opening(at) && closing_end + 1 < text.size() &&
                                             text[closing_end + 1] == u'/');
      return hand_on ? kNotFound : rewrite.Replace(at, closing_end + 1, u"");
    }
    hand_on = tag_letters.MayOpen(next) || next == u'!' || next == u'?';
    return hand_on ? kNotFound : at + 1;
  });
  if (hand_on) return false;
  if (rewrite.copied() == 0) return true;
  kept.resize(rewrite.Finish());
  text.swap(kept);
  return true;
}

// Every run of two or more "\r\n" made one, in place: what replacing
// "\r\n\r\n" by "\r\n" until none is left gives.
void CollapseLineBreakRuns(std::u16string& text) {
  const size_t first = FindText(text, u"\r\n\r\n");
  if (first == kNotFound) return;
  const size_t size = text.size();
  const char16_t* s = text.data();
  Rewrite rewrite(text, text.data());
  ForEachUnitOf(text, u"\r", first, [&](size_t at) {
    if (!(at + 3 < size && s[at + 1] == u'\n' && s[at + 2] == u'\r' && s[at + 3] == u'\n'))
      return at + 1;
    size_t end = at + 4;
    while (end + 1 < size && s[end] == u'\r' && s[end + 1] == u'\n') end += 2;
    return rewrite.Replace(at, end, u"\r\n");
  });
  text.resize(rewrite.Finish());
}

// The units `blank_line`'s "[\\s\\x{3000}]" matches: the engine's white space
// (no other without Unicode properties) and the ideographic space.
bool IsBlankUnit(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r') || c == u'\u3000'; }

// False only when no "\r\n" is followed by a run of blank units that holds
// another "\r\n": the `blank_line` expression then matches nowhere.
bool MayHoldBlankLine(std::u16string_view text) {
  bool may = false;
  ForEachUnitOf(text, u"\r", 0, [&](size_t at) {
    if (at + 1 >= text.size() || text[at + 1] != u'\n') return at + 1;
    // A run of blanks after the break that holds another.
    for (size_t end = at + 2; !may && end < text.size() && IsBlankUnit(text[end]); ++end)
      may = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
    return may ? kNotFound : at + 2;
  });
  return may;
}

// The text with the characters of code 32 or below removed at both ends, in
// place.
void TrimInPlace(std::u16string& text) {
  size_t e = text.size();
  while (e > 0 && text[e - 1] <= u' ') --e;
  text.resize(e);
  size_t b = 0;
  while (b < e && text[b] <= u' ') ++b;
  text.erase(0, b);
}

// True when the text holds a character above code 32, so that trimming it
// leaves something.
bool HasVisible(std::u16string_view text) {
  for (char16_t c : text)
    if (c > u' ') return true;
  return false;
}

// Removes every CR and LF and turns every TAB into a space, in one pass.
void FlattenLines(std::u16string& text) {
  Rewrite rewrite(text, text.data());
  ForEachUnitOf(text, u"\r\n\t", 0, [&](size_t at) {
    return rewrite.Replace(at, at + 1, text[at] == u'\t' ? u" " : u"");
  });
  if (rewrite.copied() == 0) return;
  text.resize(rewrite.Finish());
}

// The regular expressions of the markup branch, compiled once per thread and
// kept with their match data; each call sets its own subject and takes it
// back, so nothing of one call is seen by the next.
struct MarkupExpressions {
  RegExp invisible, block, tags, blank_line, space_after_break, space_before_break,
      ideographic_at_edge;
  // The first letters of the names `invisible` and `tags` look for.
  const FirstLetters invisible_letters{kInvisible};
  const TagNames invisible_names{NamesOf(kInvisible)};
  const FirstLetters tag_letters{kTags};
  // The names `block` looks for.
  const TagNames block_names{NamesOf(kBlock)};
  MarkupExpressions() {
    Set(invisible, kInvisible);
    Set(block, kBlock);
    Set(tags, kTags);
    Set(blank_line, kBlankLine);
    Set(space_after_break, kSpaceAfterBreak);
    Set(space_before_break, kSpaceBeforeBreak);
    Set(ideographic_at_edge, kIdeographicAtEdge);
  }
  static void Set(RegExp& re, const char16_t* pattern) {
    re.SetOptions(kDefaultRegExpOptions);
    re.SetMatchLimit(kMarkupMatchLimit);
    re.SetPattern(std::u16string(pattern));
  }
};

MarkupExpressions& ThreadExpressions() {
  thread_local MarkupExpressions expressions;
  return expressions;
}

// Every match of `re` in `text` replaced by `replacement`, in place.
void ReplaceAllIn(RegExp& re, std::u16string& text, std::u16string_view replacement) {
  re.SetSubject(std::move(text));
  re.ReplaceAll(replacement);
  text = re.TakeSubject16();
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

bool IsSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// DecodeNumericEntities in place: a reference is never shorter than what
// it becomes ("&#", a digit or more and one unit give at most two units;
// "&#" and one unit give "&#"), so the text is written over behind where it
// is read. True when a surrogate was written: the text may then hold one
// that is not in a pair.
bool DecodeNumericEntitiesInPlace(std::u16string& text) {
  size_t p = FindText(text, u"&#");
  if (p == kNotFound) return false;
  char16_t* s = text.data();
  const size_t size = text.size();
  size_t out = p;
  size_t rest = p;  // start of the part not yet moved down to `out`
  bool surrogate = false;
  for (; p != kNotFound; p = FindText(text, u"&#", rest)) {
    std::char_traits<char16_t>::move(s + out, s + rest, p - rest);
    out += p - rest;
    // The longest run of up to seven digits after "&#". When every
    // character there is a digit (fewer than seven only at the text's end),
    // the reference counts as seven long.
    const size_t room = std::min<size_t>(7, size - (p + 2));
    size_t digits = 0;
    unsigned long value = 0;
    while (digits < room && s[p + 2 + digits] >= u'0' && s[p + 2 + digits] <= u'9') {
      value = value * 10 + (s[p + 2 + digits] - u'0');
      ++digits;
    }
    const size_t n = digits == room ? 7 : digits;
    if (digits == 0) {
      s[out++] = u'&';
      s[out++] = u'#';
    } else if (value <= 0xFFFF) {
      surrogate = surrogate || (value >= 0xD800 && value <= 0xDFFF);
      s[out++] = static_cast<char16_t>(value);
    } else if (value <= 0x10FFFF) {
      surrogate = true;
      value -= 0x10000;
      s[out++] = static_cast<char16_t>(0xD800 + (value >> 10));
      s[out++] = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    } else {
      s[out++] = u'\uFFFD';
    }
    // "&#", n characters and one more (normally the ";") are passed over.
    rest = std::min(size, p + n + 3);
  }
  std::char_traits<char16_t>::move(s + out, s + rest, size - rest);
  text.resize(out + size - rest);
  return surrogate;
}

// `flattened`: FlattenLines has been done.
std::u16string StripMarkup(std::u16string text, BlankLineMode mode, bool flattened) {
  if (!flattened) FlattenLines(text);
  MarkupExpressions& re = ThreadExpressions();
  // Taking comments and declarations out cannot add a trap: this holds
  // after as well.
  const bool traps = MayHoldTraps(text);
  if (traps || !MarkupInOneWalk(text, re.invisible_names, re.block_names, re.tag_letters)) {
    // Pages seldom hold any of the three: one scan tells (a comment found
    // exactly is found ignoring case too), and only then are they taken in
    // turn.
    if (ContainsAnyText(text, {u"<!--", u"<?xml", u"<!DOC"})) {
      if (Has(text, u"<!--")) text = ReplaceByPattern(text, u"<!--(*)-->", u"");
      if (PosText(u"<?xml", text) > 0) text = ReplaceByPattern(text, u"<?xml(*)>", u"");
      if (PosText(u"<!DOC", text) > 0) text = ReplaceByPattern(text, u"<!doc(*)>", u"");
    }
    // Pass by pass.
    if (MayOpenNamedTag(text, re.invisible_letters) &&
        !RemoveInvisibleElements(text, re.invisible_names, traps))
      ReplaceAllIn(re.invisible, text, u"");
    bool may_open_tag = true;
    if (!BlockTagsAsBreaks(text, re.block_names, traps, re.tag_letters, may_open_tag)) {
      ReplaceAllIn(re.block, text, u"\r\n");
      may_open_tag = MayOpenNamedTag(text, re.tag_letters);
    }
    if (may_open_tag) ReplaceAllIn(re.tags, text, u"");
    if (Has(text, u"</")) text = RemoveClosingTags(text);
  }
  const bool decoded_surrogate = DecodeNumericEntitiesInPlace(text);
  TrimInPlace(text);
  CollapseLineBreakRuns(text);

  if (mode == BlankLineMode::DropBlankLines && !MayHoldBlankLine(text)) {
    // What the expression's pass would leave: the text as its subject. A
    // text that held no surrogate, and got none from a reference, needs no
    // repair.
    if (traps || decoded_surrogate) RepairSurrogates(text);
  } else if (mode == BlankLineMode::DropBlankLines) {
    re.blank_line.SetSubject(std::move(text));
    // Each round shortens the text, so this ends.
    while (re.blank_line.Match()) re.blank_line.ReplaceAll(u"\r\n");
    text = re.blank_line.TakeSubject16();
  } else if (mode == BlankLineMode::TrimLineSpaces) {
    ReplaceAllIn(re.space_after_break, text, u"$1");
    ReplaceAllIn(re.space_before_break, text, u"$1");
    ReplaceAllIn(re.ideographic_at_edge, text, u"");
  }
  TrimInPlace(text);
  return text;
}

}  // namespace

std::u16string DecodeNumericEntities(const std::u16string& text) {
  std::u16string out(text);
  DecodeNumericEntitiesInPlace(out);
  return out;
}

std::u16string UnescapeUnicode(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    char16_t c = text[i];
    if ((c != u'\\' && c != u'%') || i + 1 >= size) {
      out.push_back(c);
      ++i;
      continue;
    }
    char16_t next = text[i + 1];
    if (next == u'u') {
      int value = 0;
      bool hex = i + 6 <= size;
      for (size_t k = i + 2; hex && k < i + 6; ++k) {
        int h = HexValue(text[k]);
        hex = h >= 0;
        value = value * 16 + h;
      }
      if (hex) {
        out.push_back(static_cast<char16_t>(value));
        i += 6;
      } else {
        out.push_back(c);
        ++i;
      }
    } else if (IsSurrogate(next)) {
      out.push_back(c);
      ++i;
    } else {
      out.push_back(next);
      i += 2;
    }
  }
  return out;
}

std::u16string HtmlToText(const std::u16string& text, BlankLineMode mode) {
  if (!HasVisible(text)) return text;
  const Marks marks = MarksIn(text);
  uint32_t present = marks.entities;
  const bool in_one_pass = (present >> kAmpRow & 1u) == 0;
  // The text is markup when it holds a "<" and a ">", or rows that give
  // them: without escapes to undo first, the pass that replaces the
  // entities then flattens its lines too.
  auto holds = [&](char16_t unit) {
    if (HasUnit(text, unit)) return true;
    for (size_t row = 0; row < std::size(kEntities); ++row) {
      if ((present >> row & 1u) != 0 && kEntities[row].text == std::u16string_view(&unit, 1))
        return true;
    }
    return false;
  };
  if (in_one_pass && !marks.escapes && holds(u'<') && holds(u'>'))
    return StripMarkup(ReplaceEntitiesInOnePass<true>(text, present), mode, true);
  std::u16string result;
  if (in_one_pass) {
    result = ReplaceEntitiesInOnePass<false>(text, present);
  } else {
    result = text;
    // Row by row in table order; a replacement can make a later row occur
    // (an "&amp;" that becomes "&"), so the rows are looked for again after one.
    for (uint32_t row = 0; present >> row != 0; ++row) {
      if ((present >> row & 1u) == 0) continue;
      result = ReplaceTextAll(result, kEntities[row].name, kEntities[row].text);
      present = MarksIn(result).entities;
    }
  }
  if (marks.escapes) result = UnescapeUnicode(result);
  if (HasUnit(result, u'<') && HasUnit(result, u'>'))
    return StripMarkup(std::move(result), mode, false);
  if (!Has(result, u"&#")) return result;
  return DecodeNumericEntities(result);
}

}  // namespace orvell::extract
