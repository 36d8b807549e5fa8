// Element text as the reader normalises it: words on one line parted by one space,
// by other blanks and by line ends, with and without kept line breaks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/xml_reader.h"
#include "io/memory_stream.h"
#include "text/buffered_io.h"
#include "text/text_codec.h"

namespace {

struct TextCollector : XmlParseHandler {
  std::vector<std::string> texts;
  bool OnElement(const ZString&, ZAttributeList&, bool) override { return false; }
  bool OnText(const ZString& text) override {
    texts.push_back(text.ToUtf8());
    return false;
  }
};

std::vector<std::string> Texts(const char* xml, bool keepLineBreaks) {
  XmlScanner scanner(ZString::FromUtf8(xml), keepLineBreaks);
  TextCollector collector;
  ParseXml(collector, scanner);
  return collector.texts;
}

TEST(XmlTextRuns, WordsAndTheBlanksBetween) {
  using T = std::vector<std::string>;
  struct Case {
    const char* xml;
    bool keep;
    T texts;
  } cases[] = {
      {"<a>one two three</a>", false, T{"one two three"}},
      {"<a>one two  three\tfour \x01"
       "five</a>",
       false, T{"one two three four five"}},
      {"<a> one two </a>", false, T{" one two "}},
      {"<a>one two<b/>three four </b></a>", false, T{"one two", "three four "}},
      {"<a>x &amp; y &lt;z&gt;</a>", false, T{"x & y <z>"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Texts(c.xml, c.keep), c.texts) << c.xml;

  // Line ends need a line source; the whole text is one line, so they are blanks.
  EXPECT_EQ(Texts("<a>one two\nthree four</a>", true), T{"one two three four"});
}

TEST(XmlTextRuns, KeptTextStandsAsWritten) {
  using T = std::vector<std::string>;
  const struct {
    const char* xml;
    T texts;
  } cases[] = {
      {"<a>  one  two\n three\t</a>", T{"  one  two\n three\t"}},
      {"<a> <b>x</b> </a>", T{" ", "x", " "}},
      {"lead <a>x &amp;  y&#10;</a>tail", T{"lead ", "x &  y\n", "tail"}},
      {"<a><b></b></a>", T{}},
  };
  for (const auto& c : cases) {
    XmlScanner scanner(ZString::FromUtf8(c.xml), false);
    scanner.SetKeepText(true);
    TextCollector collector;
    ParseXml(collector, scanner);
    EXPECT_EQ(collector.texts, c.texts) << c.xml;
  }
  // From a stream the text's lines are joined by line feeds.
  const std::string doc = "<a> one\r\n  two\n\nthree</a>";
  ZMemoryStream stream;
  stream.Attach(reinterpret_cast<const uint8_t*>(doc.data()), int64_t(doc.size()));
  ZBufferedReader reader(stream, 1024);
  XmlScanner scanner(reader, Utf8Codec(), false);
  scanner.SetKeepText(true);
  TextCollector collector;
  ParseXml(collector, scanner);
  EXPECT_EQ(collector.texts, (T{" one\n  two\n\nthree"}));
}

}  // namespace
