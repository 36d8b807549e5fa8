// Lines taken from one decoding of the read buffer must be the lines read one by
// one: the same documents read from memory and from a source that hands out a few
// bytes per read (so that no buffer ever holds enough to be decoded ahead) give
// the same tree or the same error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "io/memory_stream.h"
#include "io/stream.h"
#include "tests/support/tree_dump.h"

namespace {

// Reads of at most `most` bytes, the sizes varying from `least`.
class TricklingSource : public ZStream {
 public:
  TricklingSource(const std::string& bytes, int least, int most, uint32_t seed)
      : bytes_(bytes), random_(seed), sizes_(least, most) {}
  int64_t Read(void* buffer, int64_t count) override {
    size_t n = std::min({static_cast<size_t>(count), static_cast<size_t>(sizes_(random_)), bytes_.size() - at_});
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  const std::string& bytes_;
  size_t at_ = 0;
  std::mt19937 random_;
  std::uniform_int_distribution<int> sizes_;
};

std::string ReadFrom(ZStream& stream) {
  ZDataItem item;
  try {
    item.ReadXml(stream, false);
  } catch (const ZException& e) {
    return "error " + std::to_string(e.code) + ": " + e.message.ToUtf8();
  }
  return kvtest::Dump(item);
}

std::string FromMemory(const std::string& bytes) {
  ZMemoryStream s;
  s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  return ReadFrom(s);
}

std::string Trickled(const std::string& bytes, int least, int most, uint32_t seed) {
  TricklingSource s(bytes, least, most, seed);
  return ReadFrom(s);
}

// A document of short and long lines, ASCII and beyond, LF, CR LF and NUL line
// ends, names whose attributes stand on later lines, comments over lines.
std::string RandomDocument(std::mt19937& random) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
  const char* const ends[] = {"\n", "\n", "\n", "\n", "\r\n"};
  // Two- and three-byte sequences (words of two-byte ones longer and shorter than
  // eight), a byte-order mark and a lone carriage return; in some documents also
  // four-byte, broken, overlong and cut sequences, which only the general decoder
  // takes, and two-byte ones that are overlong or lack their continuation.
  const char* const words[] = {"a",
                               "word",
                               "caf\xC3\xA9",
                               "\xE2\x82\xAC",
                               "\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB",
                               "\xD0\xB7\xD0\xB0\xD0\xBA\xD0\xBE\xD0\xB4\xD0\xB8\xD1\x80\xD0\xBE\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB9",
                               "a&amp;b",
                               "\xEF\xBB\xBF" "bom",
                               "c\rr",
                               "\xD0\xA4\xD0\xB0\r\xD0\xB9",
                               "\xF0\x9F\x98\x80",
                               "\xC3z",
                               "\xE0\x80\x80o",
                               "\xC0\xAFs",
                               "\xE2\x82t",
                               "\x80\xBF",
                               "\xD0\xA4\xD0\xB0\xC1\xBF\xD0\xB9",
                               "\xD0\xA4\xD0\xB0\xD0\xD0\xB9"};
  const int kinds = random() % 3 == 0 ? 18 : 10;
  auto word = [&] { return std::string(words[pick(kinds)]); };
  auto end = [&] { return pick(40) == 0 ? std::string(1, '\0') : std::string(ends[pick(5)]); };
  std::string doc = pick(2) ? "<?xml version=\"1.0\"?>\n" : "";
  doc += "<root>" + end();
  const int children = 20 + pick(200);
  for (int c = 0; c < children; ++c) {
    std::string name(static_cast<size_t>(pick(6) == 0 ? 30 + pick(60) : 1), 'n');
    name.append(std::to_string(pick(10)));
    const std::string indent(static_cast<size_t>(pick(12)), pick(2) ? ' ' : '\t');
    switch (pick(5)) {
      case 0: {  // attributes one per line
        doc += indent + "<" + name + end();
        for (int a = pick(6); a > 0; --a) doc += indent + "\tk" + std::to_string(a) + "=\"" + word() + "\"" + end();
        doc += indent + "/>" + end();
        break;
      }
      case 1: {  // attributes on one line, text, close
        doc += indent + "<" + name;
        for (int a = pick(4); a > 0; --a) doc += " key" + std::to_string(a) + "=\"" + word() + word() + "\"";
        doc.append(">").append(word()).append(" ").append(word());
        doc.append("</").append(name).append(">").append(end());
        break;
      }
      case 2: {  // a comment over lines
        doc += indent + "<!--" + end();
        for (int l = pick(5); l > 0; --l) doc += "  " + word() + " -- " + word() + end();
        doc += "-->" + end();
        break;
      }
      case 3: {  // a long line, now and then longer than the buffer
        doc += indent + "<" + name + " v=\"";
        for (int w = 5 + pick(pick(8) == 0 ? 400 : 40); w > 0; --w) doc += word();
        doc += "\"/>" + end();
        break;
      }
      default: {  // text over lines
        doc += indent + "<" + name + ">" + end();
        for (int l = 1 + pick(3); l > 0; --l) doc += indent + "  " + word() + " " + word() + end();
        doc += indent + "</" + name + ">" + end();
        break;
      }
    }
  }
  doc += "</root>" + end();
  return doc;
}

TEST(XmlLineBlocksTest, WidenedLinesAreTheLinesReadOneByOne) {
  std::mt19937 random(26);
  for (int round = 0; round < 60; ++round) {
    const std::string doc = RandomDocument(random);
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string expected = Trickled(doc, 1, 15, static_cast<uint32_t>(round));
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    EXPECT_EQ(FromMemory(doc), expected);
    // Buffers cut at every kind of place: inside blocks, lines and sequences.
    EXPECT_EQ(Trickled(doc, 16, 300, static_cast<uint32_t>(round)), expected);
  }
}

TEST(XmlLineBlocksTest, BlocksOfSeveralKiBWithSequencesAtEveryOffset) {
  // Lines are taken a few KiB at a time and checked 16 bytes at a time: every
  // kind of sequence, and every byte the codec drops or must judge, at every
  // offset from a line's start, in documents of many blocks.
  const char* const pieces[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xEF\xBB\xBF", "\r",
                                "\xE0\xA0\x80", "\xE0\x80\x80", "\xC1\xBF", "\xE2\x82", "\xFF"};
  for (const char* piece : pieces) {
    std::string doc = "<r>\n";
    for (int line = 0; line < 400; ++line) {
      const int at = line % 40;
      std::string text(static_cast<size_t>(at), 'x');
      text += piece;
      text += "\xD0\xA4\xD0\xB0 y";
      doc += "<i k=\"" + text + "\">" + text + "</i>\n";
    }
    doc += "</r>\n";
    SCOPED_TRACE(piece);
    const std::string expected = Trickled(doc, 1, 15, 3);
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    EXPECT_EQ(FromMemory(doc), expected);
  }
}

TEST(XmlLineBlocksTest, DeclaredEncodingAppliesFromTheNextLine) {
  // The declaration's line is taken from a block widened ahead, over bytes that
  // read as plain ASCII lines (20 0A 41 0A) but are the UTF-16 units U+0A20 and
  // U+0A41: the lines after it must be decoded again by the declared codec.
  std::string doc = "<r>\n<?xml version=\"1.0\" encoding=\"utf-16\"?>\n";
  doc += "\x20\x0A\x41\x0A";
  for (char c : std::string("</r>")) doc += std::string(1, c) + '\0';
  EXPECT_EQ(FromMemory(doc), "r=\"\xE0\xA8\xA0\xE0\xA9\x81\"");
  EXPECT_EQ(Trickled(doc, 1, 15, 1), FromMemory(doc));
}

TEST(XmlLineBlocksTest, ElementNamesOutliveTheLinesOfTheirAttributes) {
  // A long name, then so many attribute lines that the buffer is refilled and
  // the name's line overwritten before the element is reported.
  for (int attributes : {1, 40, 200}) {
    const std::string name(70, 'q');
    std::string doc = "<r>\n<" + name + "\n";
    std::string expected = "r{" + name;
    for (int a = 0; a < attributes; ++a) {
      doc += "  attribute" + std::to_string(a) + "=\"value\"\n";
    }
    doc += "/>\n<" + name + "\n a=\"1\">\n</" + name + "></r>";
    SCOPED_TRACE(attributes);
    const std::string dump = FromMemory(doc);
    EXPECT_EQ(dump, Trickled(doc, 1, 15, 2));
    EXPECT_EQ(dump.rfind(expected, 0), 0u) << dump;
  }
}

TEST(XmlLineBlocksTest, AttributesReadInOneGoKeepTheirRules) {
  // A key followed at once by a quoted value is read in one call: the forms
  // around it must still take their own paths.
  const std::string bad = "error 256: Invalid file contents. ";
  const struct {
    const char* xml;
    std::string dump;
  } cases[] = {
      {"<a ?=\"v\"/>", bad + "Invalid special element sequence. '='"},
      {"<?x ?=\"v\"?><a/>", bad + "Invalid special element sequence. '='"},
      {"<a k=\"v\" l = \"w\" m=x n=\"&lt;\"/>", "a[k=\"v\"][l=\"w\"][m=\"x\"][n=\"<\"]"},
      {"<a k=\"v\nw\"/>", "a[k=\"vw\"]"},
      {"<a k=\"v", bad + "No ending delimiter found."},
      {"<a k=\"\"/>", "a[k=\"\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(FromMemory(c.xml), c.dump) << c.xml;
}

}  // namespace
