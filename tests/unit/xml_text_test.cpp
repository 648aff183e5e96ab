// Text from outside made safe: for an XML document (the picture's title and
// words) and for a terminal (names and words in messages).
#include "xml_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlText, WhatXmlForbidsBecomesTheReplacementCharacter) {
  const std::string R = "\xEF\xBF\xBD";
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"tab\tline\ncr\r", "tab\tline\ncr\r"},
      {"ctl\x01", "ctl" + R},
      {std::string("nul\0x", 5), "nul" + R + "x"},
      {"del\x7f", "del\x7f"},
      {"\xC3\xA9t\xC3\xA9 \xE2\x80\xBE \xF0\x9F\x93\xBB", "\xC3\xA9t\xC3\xA9 \xE2\x80\xBE \xF0\x9F\x93\xBB"},
      {"latin1 \xE9t\xE9", "latin1 " + R + "t" + R},
      {"cut \xE2\x80", "cut " + R + R},
      {"overlong \xC0\xAF", "overlong " + R + R},
      {"surrogate \xED\xA0\x80", "surrogate " + R + R + R},
      {"beyond \xF4\x90\x80\x80", "beyond " + R + R + R + R},
      {"nonchar \xEF\xBF\xBE", "nonchar " + R},
      {"lone \x80 \xFF", "lone " + R + " " + R},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(c.out, xml_safe_text(c.in));
  }
  EXPECT_EQ("a &lt;b&gt; &amp; &quot;c&quot;" + R, xml_escaped("a <b> & \"c\"\x02"));
}

// Names and words from outside on a terminal: what could steer it is escaped.
TEST(ShownText, ControlBytesAndBrokenUtf8AreEscaped) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"trace.bin", "trace.bin"},
      {"\x1b[2J", "\\x1B[2J"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"tab\tline\n", "tab\\x09line\\x0A"},
      {"del\x7f", "del\\x7F"},
      {"csi \xc2\x9b" "2J", "csi \\xC2\\x9B2J"},
      {"\xc3\xa9t\xc3\xa9 \xe2\x80\xbe", "\xc3\xa9t\xc3\xa9 \xe2\x80\xbe"},
      {"latin1 \xe9t\xe9", "latin1 \\xE9t\\xE9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, shown_text(c.in)) << testing::PrintToString(c.in);
}

}  // namespace
