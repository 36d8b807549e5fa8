// Reader and writer cases: input -> compact tree dump, or the exact error.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/xml_reader.h"
#include "data/xml_writer.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"
#include "tests/support/tree_dump.h"

namespace {

using kvtest::Dump;

using kvtest::U;

// Parses the bytes with ReadXml and folds both outcomes into one string, so a table row can expect
// either a tree or an error. With `into` the tree is read into the caller's item, which can then
// be examined after a failure too.
std::string Read(const std::string& bytes, bool keepLineBreaks = false, ZDataItem* into = nullptr) {
  ZDataItem local;
  ZDataItem& item = into ? *into : local;
  ZMemoryStream s;
  s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    item.ReadXml(s, keepLineBreaks);
  } catch (const ZException& e) {
    // The exception's context, which holds the line number, is left out of this string;
    // FailuresNameTheLineTheReaderWasOn catches the exception itself to check it.
    return "error " + std::to_string(e.code) + ": " + e.message.ToUtf8();
  }
  return Dump(item);
}

// With both flags off this gives the indented form. With `compress` the result is a zlib stream,
// which has to go through Inflate before it can be compared as text.
std::string Write(const ZDataItem& item, bool compress = false, bool compact = false) {
  ZMemoryStream s;
  item.WriteXml(s, compress, compact);
  return kvtest::ContentsOf(s);
}

std::string Inflate(const std::string& z) {
  // The output has a fixed room of 1 MiB; a longer result makes uncompress return an error and the
  // expectation fails.
  std::string out(1 << 20, '\0');
  // uncompress reads `n` as the room available and overwrites it with the length produced, so it
  // must be set before the call and is the true size after it.
  uLongf n = out.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(z.data()),
                       z.size()),
            Z_OK);
  out.resize(n);
  return out;
}

// The exact first line that WriteXml is expected to produce, line feed included. It also serves as
// the start of an input document.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
// What Read puts before the detail of a failure with code 256. The rows that spell out "error 0"
// have no such common prefix.
const std::string kBad = "error 256: Invalid file contents. ";

// Each row goes through Read with line breaks not kept. The expected dump is the name, then
// ="text" if there is a value, then one [key="value"] for each attribute in document order, then
// the subitems in braces separated by semicolons: R[v="1"]{A="x";B}.
TEST(XmlReaderTest, Cases) {
  struct Case {
    const char* label;
    std::string in;
    std::string out;
  } cases[] = {
      // main paths
      {"declaration and nesting", kDecl + "<R v=\"1\"><A>x</A><B/></R>", "R[v=\"1\"]{A=\"x\";B}"},
      {"attribute order and duplicates", "<a k=\"1\" K=\"2\" z=\"3\"/>", "a[k=\"1\"][K=\"2\"][z=\"3\"]"},
      {"unquoted value", "<a b=c>t</a>", "a=\"t\"[b=\"c\"]"},
      {"single quotes are plain", "<a b='x'/>", "a[b=\"'x'\"]"},
      {"empty value", "<a b=\"\"/>", "a[b=\"\"]"},
      {"closing name ignores case", "<a></A>", "a"},
      {"after the root is ignored", "<a/>trailing<b/>", "a"},
      {"after the root closes", "<a></a><b>", "a"},
      {"comment, doctype and pi skipped", "<!DOCTYPE x [y]><!-- c -- d --><?pi x=\"1\"?><a/>", "a"},
      {"comment over lines ends inside a word", "<a>x<!-- c\n\n- -\nd--->y</a>", "a=\"x y\""},
      {"stray specials ignored", "<a><=>x</a>", "a=\">x\""},
      {"declaration of a character past ASCII at the end", "<!\xC3\xA9", "error 0: The XML does not contain any elements."},
      {"names, keys and values past ASCII", "<\xC3\xA9 \xE2\x82\xAC=\"\xF0\x9F\x98\x80\">\xD0\xA4</\xC3\x89>",
       "\xC3\xA9=\"\xD0\xA4\"[\xE2\x82\xAC=\"\xF0\x9F\x98\x80\"]"},
      // whitespace rules
      {"runs collapse", "<a>  x   y  </a>", "a=\"x y\""},
      {"text around children joins", "<a>x<b/>y</a>", "a=\"x y\"{b}"},
      {"text over two lines", "<a>x\ny</a>", "a=\"x y\""},
      {"quoted value over two lines", "<a b=\"x\ny\"/>", "a[b=\"xy\"]"},
      {"line feed entity survives", "<a b=\"x&#10;y\"/>", "a[b=\"x\ny\"]"},
      {"tab kept in value", "<a b=\"x\ty\"/>", "a[b=\"x\ty\"]"},
      {"carriage returns dropped", "<a>\r\nx\r\n</a>", "a=\"x\""},
      // entities and CDATA
      {"entities", "<a>&AMP; &amp;lt; &#13; &#x41; &foo;</a>", "a=\"& &lt; &#13; &#x41; &foo;\""},
      {"entities in attributes", "<a b=\"&quot;&apos;&lt;&gt;\"/>", "a[b=\"\"'<>\"]"},
      {"cdata not decoded", "<a><![CDATA[ a  &amp; b ]]></a>", "a=\"a &amp; b\""},
      {"cdata any case", "<a><![cdata[x]]>y</a>", "a=\"x y\""},
      {"other section dropped", "<a><![FOO[x]]></a>", "a"},
      // codecs
      {"bom dropped", "\xEF\xBB\xBF<a>\xC3\xA9</a>", "a=\"\xC3\xA9\""},
      {"bad utf-8 becomes U+0001", "<a b=\"\xE9\">x\xE9y</a>", "a=\"x y\"[b=\"\x01\"]"},
      {"code page by declaration", "<?xml encoding=\"windows-1252\"?>\n<a>\x80</a>", "a=\"\xE2\x82\xAC\""},
      {"unknown codec", "<?xml encoding=\"ebcdic\"?>\n<a/>", "error 0: No codec found for encoding ebcdic."},
      // errors
      {"empty stream", "", "error 0: Error parsing a XML file."},
      {"only a comment", "<!-- c -->", "error 0: The XML does not contain any elements."},
      {"text outside", "hello <a/>", "error 0: Text outside of any element. 'hello'"},
      {"text outside is cut at 32", "0123456789012345678901234567890123456789<a/>",
       "error 0: Text outside of any element. '01234567890123456789012345678901'"},
      {"wrong closing name", "<a></b>", kBad + "Invalid closing element name."},
      {"closing without element", "</a>", kBad + "Unexpected closing element, no current element exists."},
      {"bad closing syntax", "<a></a b>", kBad + "Invalid closing element syntax. 'a'"},
      {"no element name", "<a><", kBad + "No element name found. ' '"},
      {"attribute without value", "<a b>",
       kBad + "Invalid character found where attribute was expected. '>'"},
      {"cut inside start tag", "<a b=\"1\"",
       kBad + "Invalid character found where attribute was expected. ' '"},
      {"cut inside quoted value", "<a><b c=\"12", kBad + "No ending delimiter found."},
      {"cut inside comment", "<a><!-- x", kBad + "No ending delimiter found."},
      {"cut inside cdata", "<a><![CDATA[ x", kBad + "No ending delimiter found."},
      {"bad finishing sequence", "<a/=>", kBad + "Invalid element finishing sequence. '='"},
      {"blank inside />", "<a/ >", "a"},
      {"bad finishing at end", "<a/", kBad + "Invalid element finishing sequence. ' '"},
      {"special where attribute", "<a =\"1\">",
       kBad + "Special character found where attribute was expected. '='"},
      {"bad special sequence", "<?pi ? x?>", kBad + "Invalid special element sequence. ' '"},
      // a truncated document fails instead of loading part of the tree
      {"cut after complete elements", "<R><A>x</A><B>",
       kBad + "The data ended before element 'B' was closed."},
      {"open root only", "<R>", kBad + "The data ended before element 'R' was closed."},
  };
  // The label goes into the trace because the input alone seldom tells which rule a failing row
  // stands for.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Read(c.in), c.out);
  }
}

TEST(XmlReaderTest, QuotedValuesOfEveryLengthAroundTheBlockSize) {
  // The closing quote and the entities found at every offset of a block of units.
  for (int n = 0; n <= 20; ++n) {
    // With amp at -1 the value has no entity; from 0 on, exactly one entity stands at that index,
    // so it is tried at each position of each length.
    for (int amp = -1; amp < n; ++amp) {
      std::string value(static_cast<size_t>(n), 'v');
      std::string raw = value;
      // The comma keeps both changes under the one `if`. For n = 3 and amp = 1, raw becomes v&lt;v
      // and the expected value v<v; the input grows by three characters, which also shifts the
      // closing quote.
      if (amp >= 0) raw.replace(static_cast<size_t>(amp), 1, "&lt;"), value[static_cast<size_t>(amp)] = '<';
      SCOPED_TRACE(raw);
      // The second attribute shows that reading goes on right behind the first closing quote, and
      // that its own entity is decoded whether or not the first value had one.
      EXPECT_EQ(Read("<a b=\"" + raw + "\" c=\"&amp;\"/>"), "a[b=\"" + value + "\"][c=\"&\"]");
    }
  }
}

TEST(XmlReaderTest, TextAndNamesAtEveryOffsetOfABlock) {
  // Element text, whose blanks stop a run of units at every offset of a block:
  // only one plain space between words is kept as it stands.
  const char* const blanks[] = {" ", "  ", "\t", " \t", "\n", " \n ", "\r\n"};
  for (int n = 1; n <= 20; ++n) {
    // At 0 and at n one side is empty, so the blank stands at an end of the text and must be
    // trimmed instead of becoming a space.
    for (int at = 0; at <= n; ++at) {
      for (const char* blank : blanks) {
        std::string left(static_cast<size_t>(at), 'x'), right(static_cast<size_t>(n - at), 'y');
        // For n = 3, at = 1 and a tab, the input x, tab, yy is expected as "x yy"; for at = 0 it
        // is just "yyy".
        std::string joined = left.empty() || right.empty() ? left + right : left + " " + right;
        SCOPED_TRACE(left + "|" + blank + "|" + right);
        EXPECT_EQ(Read("<a>" + left + blank + right + "</a>"), "a=\"" + joined + "\"");
        // The same text with one more blank before the closing tag, so that trimming the end is
        // tried together with each kind of inner blank.
        EXPECT_EQ(Read("<a>" + left + blank + right + " </a>"), "a=\"" + joined + "\"");
      }
    }
  }
  // Names and keys end at a blank or at any special character.
  for (int n = 1; n <= 20; ++n) {
    std::string name(static_cast<size_t>(n), 'n');
    name.back() = 'z';
    SCOPED_TRACE(name);
    EXPECT_EQ(Read("<" + name + "/>"), name);
    EXPECT_EQ(Read("<" + name + "></" + name + ">"), name);
    // The tab ends the element name and the equals sign ends the key, so the same word is cut by a
    // separator and by a special character.
    EXPECT_EQ(Read("<" + name + "\t" + name + "=\"1\"/>"), name + "[" + name + "=\"1\"]");
    // Here the first value is unquoted and ends at the blank. The added k makes the second key one
    // character longer, so it differs from the first.
    EXPECT_EQ(Read("<r " + name + "=1 k" + name + "=\"2\"/>"), "r[" + name + "=\"1\"][k" + name + "=\"2\"]");
    // The special character does end the name, but no attribute can begin with it, so the error
    // names '!' and not the element.
    EXPECT_EQ(Read("<" + name + "!>"), kBad + "Special character found where attribute was expected. '!'");
  }
}

TEST(XmlReaderTest, KeysCarryTheirKeyHash) {
  // Every length around the folded blocks, upper case, a non-ASCII letter and an
  // accented capital: the hash taken while scanning is the key hash of the text.
  std::vector<std::string> keys;
  for (int n = 1; n <= 20; ++n) {
    std::string k;
    // Every third letter is a capital: n = 5 gives AbcDe. As i stays below 20, the sum stays
    // within the alphabet.
    for (int i = 0; i < n; ++i) k += static_cast<char>((i % 3 == 0 ? 'A' : 'a') + i % 26);
    keys.push_back(k);
    keys.push_back(k + "\xC3\x89");  // U+00C9
    // In front, the three bytes of this character move the ASCII letters to other offsets than in
    // the plain key.
    keys.push_back("\xE2\x82\xAC" + k);  // U+20AC
  }
  keys.push_back("Z@[`{");  // the neighbours of A-Z and a-z
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    ZDataItem item;
    ZMemoryStream s;
    std::string xml = "<r " + key + "=\"v\"/>";
    s.Attach(xml.data(), static_cast<int64_t>(xml.size()));
    item.ReadXml(s, false);
    ZAttributeNode* node = item.Attributes().First();
    // Fatal, because the lines below dereference the node.
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->key.text.ToUtf8(), key);
    // The stored hash was set while reading; ZKeyHash works it out afresh from the finished text.
    // Attribute lookup by hashed key relies on the two being equal.
    EXPECT_EQ(node->key.hash, ZKeyHash(node->key.text));
  }
  // All in one document, twice over, beside twins that differ in one middle unit
  // or only in case: a hash remembered from an earlier key must never be reused
  // for a different one.
  std::vector<std::string> all;
  for (const std::string& key : keys) {
    all.push_back(key);
    const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return (c & 0x80) == 0; });
    // Only ASCII keys get a twin, since replacing one byte inside a longer UTF-8 sequence would
    // leave malformed text. From three characters on, the middle one is neither the first nor the
    // last.
    if (ascii && key.size() >= 3) {
      std::string twin = key;
      // A middle 'q' becomes 'r', so the twin differs from its key in each case: AbcDe gives
      // AbqDe, with the same length and the same ends.
      twin[twin.size() / 2] = twin[twin.size() / 2] == 'q' ? 'r' : 'q';
      all.push_back(twin);
    }
    std::string other = key;
    // Only a to z are changed; the bytes of characters past ASCII stay as they are. A key without
    // small letters, such as A, simply appears twice in the list, which does no harm as keys are
    // compared by position.
    for (char& c : other) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    all.push_back(other);
  }
  std::string xml = "<r>";
  // The list has 141 keys (61 made above, 19 twins, 61 in upper case) against the scanner's 32 key
  // entries, so they cannot all be remembered at once, and the second round meets each key again
  // after many others.
  for (int round = 0; round < 2; ++round)
    for (const std::string& key : all) xml += "<e " + key + "=\"v\"/>";
  xml += "</r>";
  ZDataItem item;
  ZMemoryStream s;
  s.Attach(xml.data(), static_cast<int64_t>(xml.size()));
  item.ReadXml(s, false);
  // Must hold before the loop, which finds the expected key of an element by its position alone.
  ASSERT_EQ(item.SubItemCount(), static_cast<int32_t>(2 * all.size()));
  int32_t i = 0;
  for (ZDataItem* e = item.FirstSubItem(); e != nullptr; e = e->Next(), ++i) {
    ZAttributeNode* node = e->Attributes().First();
    ASSERT_NE(node, nullptr);
    // The second round repeats the list, so element i carries key i modulo the list's size.
    EXPECT_EQ(node->key.text.ToUtf8(), all[static_cast<size_t>(i) % all.size()]);
    EXPECT_EQ(node->key.hash, ZKeyHash(node->key.text)) << node->key.text.ToUtf8();
  }
}

// Records what ParseXml reports, as the markup builder of rich text sees it.
struct Recorder : XmlParseHandler {
  std::string log;
  // The number of the element report, opening or closing, at which the parse is stopped; text
  // reports are not counted. From -1 the countdown moves away from zero, so the default does not
  // stop it.
  int stopAfter = -1;
  bool OnElement(const ZString& name, ZAttributeList& attributes, bool closing) override {
    log += (closing ? "</" : "<") + name.ToUtf8();
    // The attributes are only looked at; their nodes stay in the list, which the handler is free
    // to leave as it is.
    for (ZAttributeNode* n = attributes.First(); n; n = n->next)
      log += " " + n->key.text.ToUtf8() + "=" + n->value.AsString().ToUtf8();
    log += ">";
    return --stopAfter == 0;
  }
  bool OnText(const ZString& text) override {
    log += "[" + text.ToUtf8() + "]";
    return false;
  }
};

TEST(XmlParseTest, WholeTextScannerReportsMarkup) {
  struct Case {
    const char* in;
    const char* log;
    // What ParseXml returns when the handler does not stop it: whether markup was met at all. A
    // skipped comment or instruction counts, though the log stays empty; plain text does not.
    bool result;
  } cases[] = {
      {"<b>bold &amp; <i x=1>it</i></b> tail", "<b>[bold & ]<i x=1>[it]</i></b>[ tail]", true},
      {"<br/>", "<br></br>", true},
      {"<a ?>", "</a>", true},  // "?>" ends a tag as closing without an opening report
      {"<?pi a=\"1\"?>", "", true},
      {"<?pi/>", "<?pi>", true},  // "/>" reports at once, whatever the name
      {"<!-- x -->", "", true},
      {"just text", "[just text]", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    Recorder r;
    // This constructor takes the whole text as a single line. No tree is built, so text outside an
    // element is reported like other text instead of being an error.
    XmlScanner scanner(U(c.in), false);
    EXPECT_EQ(ParseXml(r, scanner), c.result);
    EXPECT_EQ(r.log, c.log);
  }
  Recorder r;
  // Opening a takes the count from 2 to 1 and opening b from 1 to 0, so the handler returns true
  // there and neither the text x nor a closing tag is reported.
  r.stopAfter = 2;
  XmlScanner scanner(U("<a><b>x</b></a>"), false);
  EXPECT_TRUE(ParseXml(r, scanner));
  EXPECT_EQ(r.log, "<a><b>");
}

TEST(XmlReaderTest, KeepLineBreaks) {
  // With the flag off, the same input gives "x y", as the table in Cases expects.
  EXPECT_EQ(Read("<a>x\ny</a>", true), "a=\"x\ny\"");
  // Each line end counts by itself, so an empty line in between leaves two line feeds.
  EXPECT_EQ(Read("<a>x\n\ny</a>", true), "a=\"x\n\ny\"");
  // A line end after trailing blanks is not a break.
  EXPECT_EQ(Read("<a>x \ny</a>", true), "a=\"x y\"");
}

TEST(XmlReaderTest, Utf16DeclarationSwitchesCodec) {
  // The declaration line is in single bytes, its line feed too; the new codec has to take over
  // exactly at the byte after it.
  std::string doc = "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n";
  // Each byte followed by a zero byte is the little-endian UTF-16 form of that character. For the
  // byte E9 that makes U+00E9, which the dump shows as C3 A9 in UTF-8.
  for (char c : std::string("<a>\xE9</a>")) {
    doc += c;
    doc += '\0';
  }
  EXPECT_EQ(Read(doc), "a=\"\xC3\xA9\"");
}

TEST(XmlReaderTest, FailureLeavesTheTreeAsItWas) {
  ZDataItem item("Settings");
  item.SetAttribute(ZHashedKey(U("Version")), ZVariant(int32_t(3)));
  item.AddSubItem(U("Keep"));
  // The item has a name, an attribute and a subitem, so a change to one of these by a failed read
  // shows in the dump.
  const std::string before = Dump(item);
  // The failures come at different stages: no data, no element, open elements at the end, a value
  // cut short, and a wrong closing name. Two inputs open a root of the same name as the item,
  // which must not be merged into it.
  for (const char* bad : {"", "<!-- only -->", "<Settings><A>", "<Settings><A b=\"", "<a></b>"}) {
    SCOPED_TRACE(bad);
    // rfind with position 0 only matches at the start, so this asks whether the result begins with
    // "error".
    EXPECT_EQ(Read(bad, false, &item).rfind("error", 0), 0u);
    EXPECT_EQ(Dump(item), before);
  }
  // A read that succeeds replaces name, attributes and subitems together; nothing of Settings is
  // left.
  EXPECT_EQ(Read("<New x=\"1\"/>", false, &item), "New[x=\"1\"]");
}

// Every item read names its parent, the read item's own subitems it, also when
// the item is itself a subitem and when a failed read came before.
TEST(XmlReaderTest, ItemsReadNameTheirParents) {
  ZDataItem root("Root");
  ZDataItem* into = root.AddSubItem(U("Into"));
  into->AddSubItem(U("Old"));
  // A std::function held by reference, so that the lambda can call itself for the subitems.
  std::function<void(const ZDataItem&)> check = [&](const ZDataItem& item) {
    int32_t n = 0;
    for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next(), ++n) {
      EXPECT_EQ(c->Parent(), &item) << c->Name().ToUtf8();
      check(*c);
    }
    // The number of linked subitems must also agree with the count the item keeps.
    EXPECT_EQ(n, item.SubItemCount());
  };
  // This read fails with a and d still open, after b has been completed, so nodes already built
  // must not remain in `into`, and Old must still name it as parent.
  EXPECT_EQ(Read("<a><b><c/></b><d>", false, into).rfind("error", 0), 0u);
  check(root);
  // The second read mixes both ways of closing an element and a line feed between subitems, which
  // adds no text to a.
  EXPECT_EQ(Read("<a><b><c/><c></c></b><d/>\n<e x=\"1\"><f/></e></a>", false, into),
            "a{b{c;c};d;e[x=\"1\"]{f}}");
  // Reading replaces what the item holds, not its own place in the tree above it.
  EXPECT_EQ(into->Parent(), &root);
  check(root);
}

TEST(XmlReaderTest, FailuresNameTheLineTheReaderWasOn) {
  // Long documents go through the block decoder, a declared code page through the
  // line-by-line one; both count lines.
  std::string filler;
  // The values run from 0 to 49 characters, so line ends fall at changing offsets. The 400 lines
  // make 15800 bytes, which is several times the scanner's kBlockBytes of 4096.
  for (int i = 0; i < 400; ++i) filler += "  <item a=\"" + std::string(static_cast<size_t>(i % 50), 'x') + "\"/>\n";
  struct Case {
    std::string doc;
    const char* message;
    const char* line;
  } cases[] = {
      {"<a>\n<b>\n</c>\n</a>", "Invalid file contents. Invalid closing element name.", "line 3"},
      {"<a>\n  <b x=\"1\n\n", "Invalid file contents. No ending delimiter found.", "line 3"},
      {"<a>\n" + filler + "</b>\n</a>\n", "Invalid file contents. Invalid closing element name.", "line 402"},
      {"<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<a>\n" + filler + "<b></c>\n</a>\n",
       "Invalid file contents. Invalid closing element name.", "line 403"},
      {"<a>\n" + filler, "Invalid file contents. The data ended before element 'a' was closed.", "line 401"},
      {"text\n", "Text outside of any element. 'text'", "line 1"},
      {"\n\n", "Error parsing a XML file.", "line 2"},
  };
  for (const Case& c : cases) {
    ZMemoryStream s;
    s.Attach(c.doc.data(), static_cast<int64_t>(c.doc.size()));
    ZDataItem item;
    try {
      item.ReadXml(s, false);
      // Without this, a document read without an error would pass unnoticed, as the expectations
      // are in the handler.
      ADD_FAILURE() << "no error: " << c.doc.substr(0, 40);
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), c.message) << c.doc.substr(0, 40);
      EXPECT_EQ(e.context.ToUtf8(), c.line) << c.doc.substr(0, 40);
    }
  }
}

TEST(XmlReaderTest, NestingDepthIsBounded) {
  std::string deep;
  // Exactly the permitted depth, which must still be read; the limit is inclusive.
  for (int i = 0; i < kMaxTreeDepth; ++i) deep += "<a>";
  for (int i = 0; i < kMaxTreeDepth; ++i) deep += "</a>";
  ZDataItem item;
  EXPECT_EQ(Read(deep, false, &item).substr(0, 4), "a{a{");
  // The outermost element is the item itself and is not counted among its subitems, hence one less
  // than the depth.
  EXPECT_EQ(item.CountSubItemsRecursive(U("a")), kMaxTreeDepth - 1);
  // 200000 opening tags and no closing one. The expected error is the one about depth, so the
  // reader has to give up on the way and not when it finds the data ended.
  std::string hostile(200000 * 3, ' ');
  for (size_t i = 0; i < hostile.size(); i += 3) hostile.replace(i, 3, "<a>");
  EXPECT_EQ(Read(hostile), kBad + "Elements are nested too deeply.");
}

TEST(XmlReaderTest, LoadXmlTakesPlainAndCompressed) {
  ZDataItem tree("R");
  tree.AddSubItem(U("A"))->Value().SetText(U("x"));
  std::string plain = Write(tree);
  std::string packed = Write(tree, true);
  // LoadXml is not told which form it gets, so it has to tell them apart from the data.
  for (const std::string* bytes : {&plain, &packed}) {
    ZMemoryStream s;
    s.Write("junk", 4);  // the load starts at the stream's position
    s.Write(bytes->data(), static_cast<int64_t>(bytes->size()));
    // Behind the four bytes of junk, where the document begins.
    s.Seek(4, ZStream::kFromStart);
    ZDataItem item;
    item.LoadXml(s);
    EXPECT_EQ(Dump(item), "R{A=\"x\"}");
  }
  // A damaged compressed document is not taken for an empty or partial tree.
  std::string cut = packed.substr(0, packed.size() - 12);
  ZMemoryStream s;
  s.Attach(cut.data(), static_cast<int64_t>(cut.size()));
  ZDataItem item("Old");
  EXPECT_THROW(item.LoadXml(s), ZException);
  EXPECT_EQ(Dump(item), "Old");
}

TEST(XmlWriterTest, Forms) {
  ZDataItem settings("Settings");
  settings.SetAttribute(ZHashedKey(U("Version")), ZVariant(int32_t(3)));
  // An element with neither value nor subitems is written as a single tag.
  EXPECT_EQ(Write(settings), kDecl + "<Settings Version=\"3\"/>\n");

  ZDataItem r("R");
  r.AddSubItem(U("A"))->Value().SetText(U("x"));
  // A value stands on a line of its own, one tab deeper than its element; the reader trims these
  // blanks again.
  EXPECT_EQ(Write(r), kDecl + "<R>\n\t<A>\n\t\tx\n\t</A>\n</R>\n");
  // Compressing implies the compact form, although the compact flag is off: only the line feeds
  // after the declaration and after the root remain.
  EXPECT_EQ(Inflate(Write(r, true)), kDecl + "<R><A>x</A>\n</R>\n");
  EXPECT_EQ(Write(r, false, true), kDecl + "<R><A>x</A>\n</R>\n");

  ZDataItem zero("Z");
  // Zero is a value and must be written, not taken for an empty item.
  zero.Value().SetInt32(0);
  zero.SetAttribute(ZHashedKey(U("t")), ZVariant(U("a < b & c\n'\"")));
  // The line feed is written as an entity because the reader drops a plain line end inside a
  // quoted value.
  EXPECT_EQ(Write(zero), kDecl + "<Z t=\"a &lt; b &amp; c&#10;&apos;&quot;\">\n\t0\n</Z>\n");
}

TEST(XmlWriterTest, ValueWrapping) {
  ZDataItem item("V");
  // Without a space there is nowhere to break, so the line may be longer than 60 characters.
  item.Value().SetText(U(std::string(130, 'x')));
  EXPECT_EQ(Write(item), kDecl + "<V>\n\t" + std::string(130, 'x') + "\n</V>\n");
  std::string words;
  for (int i = 0; i < 20; ++i) words += "word" + std::to_string(i) + " ";  // 20 words, 129 chars
  item.Value().SetText(U(words));
  std::string expected = kDecl + "<V>\n";
  // Lines break at the first space at or after 60 characters from each start.
  size_t start = 0;
  while (start < words.size()) {
    size_t end = words.size(), resume = words.size();
    // A rest shorter than 60 goes on one line, and so does a longer one without a space far enough
    // on. In this text the search from 60 finds the space at 66, so the next line starts at 67;
    // there the search from 127 finds the last space at 129, which ends the text after two lines.
    if (words.size() - start >= 60) {
      size_t sp = words.find(' ', start + 60);
      // The space itself is not written: the line end takes its place and is read back as one
      // space.
      if (sp != std::string::npos) end = sp, resume = sp + 1;
    }
    expected += "\t" + words.substr(start, end - start) + "\n";
    start = resume;
  }
  expected += "</V>\n";
  EXPECT_EQ(Write(item), expected);
  // Only the space at the end is lost, as the reader trims the value.
  EXPECT_EQ(Read(Write(item)), "V=\"" + words.substr(0, words.size() - 1) + "\"");

  // The 60 counts units of the escaped text: entities just before a space, spaces
  // in runs and at the end, and characters outside ASCII around the break.
  std::string runs = std::string(55, 'a') + "&&" + " b" + std::string(58, 'c') + "<> d" + "  e ";
  std::string signs;
  // Escaped, the spaces stand 11 units apart, at 4, 15 and so on up to 59 and 70. The one at 59 is
  // a unit too early, so the first break comes at 70.
  for (int i = 0; i < 40; ++i) signs += "< \"";
  // The first space is at unit 60, just far enough: 57 letters, one unit for the accented letter
  // and two for the surrogate pair. Counted in whole characters it would be at 59 and be passed
  // over.
  std::string wide = std::string(57, 'w') + "\xc3\xa9\xf0\x9f\x98\x80 " + std::string(59, 'x') + "\xf0\x9f\x98\x80" + " y";
  for (const std::string& text : {runs, signs, wide}) {
    std::u16string escaped;
    // Goes by UTF-16 units, so both halves of a surrogate pair are copied unchanged. Line feeds
    // and apostrophes have no entry here since none of the three texts contains one.
    for (char16_t c : U(text).ToU16()) {
      const char* e = c == u'&' ? "&amp;" : c == u'<' ? "&lt;" : c == u'>' ? "&gt;" : c == u'"' ? "&quot;" : nullptr;
      if (e != nullptr)
        for (; *e; ++e) escaped += static_cast<char16_t>(*e);
      else
        escaped += c;
    }
    std::string want = kDecl + "<V>\n";
    for (size_t from = 0; from < escaped.size();) {
      size_t end = escaped.size(), resume = escaped.size();
      // The search runs over the escaped text. In `runs` the first space is at 57 as typed, too
      // early for a break, but at 65 once the two ampersands have become ten units, so the first
      // line ends there.
      size_t sp = escaped.size() - from >= 60 ? escaped.find(u' ', from + 60) : std::u16string::npos;
      if (sp != std::u16string::npos) end = sp, resume = sp + 1;
      // Cutting only at spaces keeps surrogate pairs whole, so each piece can be converted by
      // itself.
      want += "\t" + ZString::FromUtf16(escaped.substr(from, end - from)).ToUtf8() + "\n";
      from = resume;
    }
    item.Value().SetText(U(text));
    EXPECT_EQ(Write(item), want + "</V>\n") << text;
  }
}

TEST(XmlWriterTest, DeepNestingStopsIndentingAt32Tabs) {
  ZDataItem root("n");
  ZDataItem* p = &root;
  // Forty items below the root, each inside the one before, so the innermost would be indented by
  // 40 tabs without the limit.
  for (int i = 0; i < 40; ++i) p = p->AddSubItem(U("n"));
  p->Value().SetText(U("v"));
  std::string out = Write(root);
  EXPECT_NE(out.find(std::string(32, '\t') + "<n>"), std::string::npos);
  EXPECT_EQ(out.find(std::string(33, '\t') + "<n"), std::string::npos);
  // The value still gets one tab more than its element, so 33 tabs occur before text but not
  // before an opening tag.
  EXPECT_NE(out.find(std::string(33, '\t') + "v\n"), std::string::npos);
  // Only the lengths of the dumps are compared, which keeps a failure message short for so deep a
  // tree.
  EXPECT_EQ(Read(out).size(), Dump(root).size());
}

TEST(XmlWriterTest, RefusesWhatCannotBeReadBack) {
  struct Case {
    const char* label;
    // Changes a fresh tree, whose root is named R, into one that must be refused.
    std::function<void(ZDataItem&)> build;
    const char* message;
  } cases[] = {
      {"empty root name", [](ZDataItem& r) { r.SetName(ZString()); }, "XML entity cannot have empty name."},
      {"empty child name", [](ZDataItem& r) { r.AddSubItem(ZString()); },
       "XML entity cannot have empty name."},
      {"space in name", [](ZDataItem& r) { r.AddSubItem(U("a b")); },
       "XML entity has an invalid name. 'a b'"},
      {"special in name", [](ZDataItem& r) { r.AddSubItem(U("a/b")); },
       "XML entity has an invalid name. 'a/b'"},
      {"byte-order mark in name", [](ZDataItem& r) { r.AddSubItem(U("a\uFEFFb")); },
       "XML entity has an invalid name. 'a\uFEFFb'"},
      {"instruction name", [](ZDataItem& r) { r.AddSubItem(U("?x")); },
       "XML entity has an invalid name. '?x'"},
      {"key with equals", [](ZDataItem& r) { r.SetAttribute(ZHashedKey(U("a=b")), ZVariant("1")); },
       "XML attribute has an invalid name. 'a=b'"},
      {"key only ?", [](ZDataItem& r) { r.SetAttribute(ZHashedKey(U("?")), ZVariant("1")); },
       "XML attribute has an invalid name. '?'"},
      {"too deep",
       [](ZDataItem& r) {
         ZDataItem* p = &r;
         // The root comes on top of these items, which makes one level more than the depth the
         // reader accepts.
         for (int i = 0; i < kMaxTreeDepth; ++i) p = p->AddSubItem(U("d"));
       },
       "XML elements are nested too deeply."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ZDataItem root("R");
    c.build(root);
    try {
      // The check by itself has to report the same message as the writer does below.
      CheckXmlWritable(root);
      ADD_FAILURE() << "no exception from the check";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), c.message);
    }
    // Both forms are tried, so that compressing does not change or swallow the exception.
    for (bool compress : {false, true}) {
      ZMemoryStream s;
      try {
        root.WriteXml(s, compress, false);
        ADD_FAILURE() << "no exception";
      } catch (const ZException& e) {
        EXPECT_EQ(e.message.ToUtf8(), c.message);
        EXPECT_EQ(e.code, 0);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Round trip on random trees. The documented losses: every value comes back as a
// string (equal by ZVariant::Compare), element text is whitespace-normalised (a
// line feed is kept as its entity), and carriage returns do not survive.

std::string NormaliseText(const std::string& s) {
  std::string out;
  bool space = false;
  // Unsigned, as otherwise the bytes of characters past ASCII could be negative and be taken for
  // blanks by the comparison below.
  for (unsigned char c : s) {
    // A line feed is not a blank here: it was written as an entity and so comes back as a
    // character of the text.
    if (c <= 32 && c != '\n') {
      space = true;
      continue;
    }
    // A space is added only once another character follows and something stands before it, so
    // blanks at both ends vanish: " a  b " becomes "a b".
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(c);
  }
  // The reader trims the decoded text, so line feeds at either end go as well.
  size_t a = out.find_first_not_of(" \n"), b = out.find_last_not_of(" \n");
  // A text of nothing but spaces and line feeds has no first character to keep and becomes empty.
  return a == std::string::npos ? "" : out.substr(a, b - a + 1);
}

// Removes carriage returns without leaving a space, so a, carriage return, b is expected back as
// "ab".
std::string DropLost(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r') out += s[i];
  }
  return out;
}

// Returns void because the ASSERT macros need it. A fatal failure leaves only the current call, so
// the callers higher up go on with their other items.
void ExpectSameTree(const ZDataItem& a, const ZDataItem& b) {
  ASSERT_EQ(a.Name(), b.Name());
  // Carriage returns must go first, since NormaliseText would turn them into spaces. Values are
  // compared as strings, whatever type they had before writing.
  std::string av = a.Value().IsEmpty() ? "" : NormaliseText(DropLost(a.Value().AsString().ToUtf8()));
  EXPECT_EQ(av, b.Value().AsString().ToUtf8()) << "value of " << a.Name().ToUtf8();
  // The loop below tests only x and steps y along with it, so unequal counts would lead to a null
  // pointer. The same holds for the subitems further down.
  ASSERT_EQ(a.Attributes().Count(), b.Attributes().Count());
  for (ZAttributeNode *x = a.Attributes().First(), *y = b.Attributes().First(); x; x = x->next, y = y->next) {
    EXPECT_EQ(x->key.text, y->key.text);
    // Unlike element text, attribute values keep their blanks, so only the carriage returns are
    // taken out.
    ZVariant expected(U(DropLost(x->value.AsString().ToUtf8())));
    EXPECT_EQ(expected.Compare(y->value), 0) << "attribute " << x->key.text.ToUtf8();
  }
  ASSERT_EQ(a.SubItemCount(), b.SubItemCount());
  for (ZDataItem *x = a.FirstSubItem(), *y = b.FirstSubItem(); x; x = x->Next(), y = y->Next())
    ExpectSameTree(*x, *y);
}

class RandomTree {
 public:
  // The seed alone determines the tree, so a failing seed named in the trace can be run again with
  // the same library.
  explicit RandomTree(uint32_t seed) : rng_(seed) {}

  // Names are drawn from the first ten pieces, which hold no blanks or markup, and have at least
  // one; other texts use all 26 and may be empty. A new piece has to go on the proper side of that
  // border, with the bounds below adjusted.
  ZString Text(bool name) {
    static const char* pieces[] = {"a", "Z", "0", "_", "-",     ".",  ":",  "é",  "Ж",  "\xF0\x9F\x8E\xB5",
                                   "&", "<", ">", "'", "\"",    " ",  "  ", "\t", "\n", "\r",
                                   "=", "/", "!", "?", "&amp;", "]]>"};
    std::string s;
    int n = Pick(name ? 1 : 0, 12);
    for (int i = 0; i < n; ++i) {
      const char* p = pieces[Pick(0, name ? 9 : 25)];
      s += p;
    }
    if (name && s[0] == '?') s[0] = 'q';
    return U(s);
  }
  // Gives the item a value, up to three attributes and its subitems. The numbers 5 and 6 both fall
  // to the default, so text is twice as likely as each of the other kinds.
  void Fill(ZDataItem& item, int depth) {
    ZVariant& v = item.Value();
    switch (Pick(0, 6)) {
      case 0:
        v.SetInt32(Pick(-100000, 100000));
        break;
      case 1:
        // Most sevenths have no finite decimal form, so these values exercise the text form of a
        // double more than the eighths used for float.
        v.SetDouble(Pick(-1000, 1000) / 7.0);
        break;
      case 2:
        v.SetFloat(static_cast<float>(Pick(-1000, 1000) / 8.0));
        break;
      case 3: {
        std::string bytes(static_cast<size_t>(Pick(1, 40)), '\0');
        for (char& c : bytes) c = static_cast<char>(Pick(0, 255));
        v.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), Pick(0, 1) == 1);
        break;
      }
      case 4:
        // The shift takes each value other than zero beyond 32 bits.
        v.SetInt64(int64_t(Pick(-1000, 1000)) << 40);
        break;
      default:
        v.SetText(Text(false));
        break;
    }
    int attrs = Pick(0, 3);
    for (int i = 0; i < attrs; ++i) {
      ZVariant a(Text(false));
      // About one attribute in four holds a number instead of text; it too comes back as a string.
      if (Pick(0, 3) == 0) a.SetInt8(static_cast<int8_t>(Pick(-128, 127)));
      item.SetAttribute(ZHashedKey(Text(true)), a);
    }
    // Items at depth 0 to 4 may have subitems, so a tree has at most six levels, the root
    // included.
    if (depth < 5) {
      int kids = Pick(0, 4);
      for (int i = 0; i < kids; ++i) Fill(*item.AddSubItem(Text(true)), depth + 1);
    }
  }

 private:
  // Both bounds are included, so the upper one must be a valid index where the result is used as
  // such.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::mt19937 rng_;
};

TEST(XmlRoundTripTest, RandomTreesReadBackAsWritten) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE(seed);
    RandomTree gen(seed);
    ZDataItem tree(gen.Text(true));
    gen.Fill(tree, 0);
    // Form 0 is indented, 1 is compact and 2 is compressed.
    for (int form = 0; form < 3; ++form) {
      ZMemoryStream s;
      tree.WriteXml(s, form == 2, form == 1);
      // LoadXml starts at the stream's position, which is at the end after writing.
      s.Seek(0, ZStream::kFromStart);
      ZDataItem back;
      back.LoadXml(s);
      ExpectSameTree(tree, back);
      // Stops at the first tree that fails, since the other forms and seeds would mostly repeat
      // the same report.
      if (HasFailure()) return;
    }
  }
}

}  // namespace
