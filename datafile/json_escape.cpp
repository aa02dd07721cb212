#include "datafile/json_escape.h"

namespace orvell::datafile {

void AppendJsonEscaped(std::u16string& out, std::u16string_view text) {
  // The four passes touch disjoint characters and never re-scan what they
  // insert, so one pass over the text gives the same result.
  for (char16_t c : text) {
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
