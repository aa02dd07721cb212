#include "datafile/json_escape.h"

namespace orvell::datafile {

std::u16string JsonEscape(std::u16string_view S) {
  std::u16string out;
  out.reserve(S.size() + S.size() / 8);
  AppendJsonEscaped(out, S);
  return out;
}

void AppendJsonEscaped(std::u16string& out, std::u16string_view S) {
  // The four passes touch disjoint characters and never re-scan what they
  // insert, so one pass over the text gives the same result.
  for (char16_t c : S) {
    switch (c) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        out += u"\\n";
        break;
      case u'"':
        out += u"\\\"";
        break;
      default:
        out.push_back(c);
    }
  }
}

}  // namespace orvell::datafile
