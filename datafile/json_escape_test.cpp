/*
 * Runs AppendJsonEscaped over a table of inputs and expected results, including text that already
 * looks escaped.
 */
#include "datafile/json_escape.h"

#include <gtest/gtest.h>

namespace orvell::datafile {
namespace {

TEST(JsonEscapeTest, Cases) {
  struct Case {
    std::u16string in, out;
  };
  const Case cases[] = {
      {u"", u""},
      {u"plain \u4e2d\u6587", u"plain \u4e2d\u6587"},
      {u"a\\b", u"a\\\\b"},
      {u"\r\n", u"\\r\\n"},
      {u"\n\r", u"\\n\\r"},
      {u"say \"hi\"", u"say \\\"hi\\\""},
      // Inserted backslashes are not doubled again.
      {u"\\\"", u"\\\\\\\""},
      {u"\\n", u"\\\\n"},
      // Everything else passes through.
      {u"tab\there/\u0001\u2028", u"tab\there/\u0001\u2028"},
  };
  for (const auto& c : cases) {
    // Starting with text in the output shows that the function appends to it and neither replaces
    // nor escapes what was there.
    std::u16string out = u"kept:";
    AppendJsonEscaped(out, c.in);
    EXPECT_EQ(out, u"kept:" + c.out);
  }
}

}  // namespace
}  // namespace orvell::datafile
