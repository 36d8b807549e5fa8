/*
 * Runs tables of UTF-8 cases through XmlEntitySet and compares the results as UTF-8. Escaping is
 * checked on one set with the lookup table and one without, against the same expected text.
 * Decoding sends each input through the ZString form, the UTF-16 form and, for pure ASCII, the
 * byte form, which must all agree.
 */
#include "data/xml_entities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

TEST(XmlEntitiesTest, EscapeBothWaysAgree) {
  XmlEntitySet plain;
  XmlEntitySet fast;
  fast.BuildLookup();
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a < b & c", "a &lt; b &amp; c"},
      {"line\nfeed", "line&#10;feed"},
      {"it's \"q\" >", "it&apos;s &quot;q&quot; &gt;"},
      {"&amp;", "&amp;amp;"},
      {"plain é", "plain é"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(plain.Escape(U(c.in)).ToUtf8(), c.out);
    EXPECT_EQ(fast.Escape(U(c.in)).ToUtf8(), c.out);
  }
  // The staging buffer fills several times.
  std::string longText(5000, '&');
  // Each "&" grows to five characters, so 5000 of them make 25000.
  std::string expected;
  for (int i = 0; i < 5000; ++i) expected += "&amp;";
  EXPECT_EQ(fast.Escape(U(longText.c_str())).ToUtf8(), expected);
  EXPECT_EQ(EscapeMarkup(U("a<b>")).ToUtf8(), "a&lt;b&gt;");
}

TEST(XmlEntitiesTest, Unescape) {
  XmlEntitySet set;
  // Names match whatever their case or accents, and decoded output is not scanned again:
  // "&amp;lt;" stops at "&lt;".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"&amp;lt;", "&lt;"},
      {"&AMP;", "&"},
      {"&ampx", "&"},
      {"&foo;", "&foo;"},
      {"a&", "a&"},
      {"&#10;", "\n"},
      {"&#13;", "&#13;"},
      {"&#x41;", "&#x41;"},
      {"x &lt;&gt; y", "x <> y"},
      {"&quot;&apos;", "\"'"},
      {"&amp", "&"},
      {"&&lt;", "&<"},
      {"&Ämp;", "&"},
      {"&ApOs;x", "'x"},
      {"a&gT", "a>"},
      {"&#1", "&#1"},
      {"&quo", "&quo"},
      {"&a&l&lt", "&a&l<"},
      {"no entity", "no entity"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(set.Unescape(U(c.in)).ToUtf8(), c.out);
    // The reader's form over units, into a buffer that holds an older, longer text.
    std::u16string units = U(c.in).ToU16(), buffer(64, u'z');
    // The view may point into units or into buffer, so both must outlive it.
    std::u16string_view decoded = set.UnescapeUnits(units, buffer);
    EXPECT_EQ(ZString::FromUtf16(decoded).ToUtf8(), c.out);
    // And over ASCII bytes, the reader's form for those.
    const std::string in = c.in;
    // Without the cast, a signed char of 0x80 or above would be negative and pass as ASCII.
    if (std::all_of(in.begin(), in.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
      std::string bytes(64, 'z');
      EXPECT_EQ(std::string(set.UnescapeAscii(in, bytes)), c.out);
    }
  }
  // A narrow (literal) text decodes alike.
  EXPECT_EQ(set.Unescape(ZString("a &lt; b")).ToUtf8(), "a < b");
}

}  // namespace
