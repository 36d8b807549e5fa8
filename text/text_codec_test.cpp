/*
 * Checks the codecs by exact bytes and UTF-16 units, through the public lookup and accessor
 * functions, with the code page table itself serving as the expected data. The small helpers at
 * the top turn literals into byte vectors, u16strings and ZStrings, so that most checks are a
 * single comparison. The last part feeds one generated text through two independent readers and
 * compares ReadLine with ReadLineUnits in lockstep, so a reader that drifts shows at the line
 * where it happens.
 */
#include "text/text_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/exception.h"

namespace {

// Zero bytes survive only if the string was built with an explicit length; a bare literal ends at
// its first zero.
std::vector<uint8_t> Bytes(const std::string& s) {
  return {s.begin(), s.end()};
}

std::u16string U16(const ZString& s) {
  return s.ToU16();
}

ZString Wide(std::u16string_view s) {
  return ZString::FromUtf16(s);
}

TEST(FindTextCodec, Names) {
  // Compares addresses, not names: a codec is one shared object, and each spelling must lead to
  // that same object.
  EXPECT_EQ(&FindTextCodec(ZString("UTF-8")), &Utf8Codec());
  EXPECT_EQ(&FindTextCodec(ZString("utf8")), &Utf8Codec());
  EXPECT_EQ(&FindTextCodec(ZString("UTF16")), &Utf16Codec());
  EXPECT_EQ(&FindTextCodec(ZString("")), &AsciiCodec());
  EXPECT_EQ(FindTextCodec(ZString("koi8-r")).GetName().ToUtf8(), "KOI8-R");
  EXPECT_EQ(FindTextCodec(ZString("iso-8859-1")).GetName().ToUtf8(), "windows-1252");
  EXPECT_EQ(FindTextCodec(ZString("HP-ROMAN8")).GetName().ToUtf8(), "roman8");
  EXPECT_EQ(FindTextCodec(ZString("iso 8859-8-i")).GetName().ToUtf8(), "ISO-8859-8");
  for (const char* missing : {"ascii", "latin1", "us-ascii", "ISO-8859-15"}) {
    try {
      FindTextCodec(ZString(missing));
      // Reached only when the lookup returns normally, which is the failure here.
      ADD_FAILURE() << missing;
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), std::string("No codec found for encoding ") + missing + ".");
      EXPECT_EQ(e.code, 0);
    }
  }
}

TEST(Utf8Codec, Decode) {
  struct Case {
    std::string bytes;
    std::u16string text;
  };
  // Where a letter that is also a hex digit follows a \x escape, the literal is split, since the
  // escape would otherwise swallow it: "\xBFA" would read as one oversized character.
  const Case cases[] = {
      {"\xC3\xA9", u"\u00E9"},
      {"\xC0\x80", u"\u0001"},  // overlong zero
      {"\xEF\xBB\xBF"
       "A",
       u"A"},                                 // byte-order mark dropped
      {"a\xEF\xBB\xBFz", u"az"},              // wherever it stands
      {"\xE9", u"\u0001"},                    // cut by the end
      {"\xF0\x9F\x8E\xB5", u"\xD83C\xDFB5"},  // surrogate pair
      {"\xE9z", u"\u0001z"},                  // broken sequence, next byte read again
      {"\x80\xFF", u"\u0001\u0001"},          // stray bytes
      {"\xF4\x90\x80\x80", u"\u0001"},        // above U+10FFFF
      {"\xED\xA0\x80", u"\xD800"},            // encoded surrogates are not rejected
      {std::string("ab\0cd", 5), u"ab"},      // a zero byte ends the text
  };
  // F4 90 80 80 works out to 0x110000, one past the last code point, and gives one U+0001 for all
  // four bytes. In E9 'z' the lead byte asks for two continuation bytes; 'z' is not one, so it is
  // kept as a character of its own.
  for (const Case& c : cases) EXPECT_EQ(U16(Utf8Codec().Decode(Bytes(c.bytes))), c.text) << c.bytes;
}

TEST(Utf8Codec, EncodeJoinsPairsAndDropsLoneSurrogates) {
  // D83C DFB5 joins to 0x10000 + (0x3C << 10) + 0x3B5 = 0x1F3B5, hence four bytes.
  EXPECT_EQ(Utf8Codec().Encode(Wide(u"\xD83C\xDFB5\u00E9"), false), Bytes("\xF0\x9F\x8E\xB5\xC3\xA9"));
  EXPECT_EQ(Utf8Codec().Encode(Wide(u"ab\xD83C"), false), Bytes("ab"));
  EXPECT_EQ(Utf8Codec().Encode(Wide(u"a\xDFB5"
                                    u"b\xD83C"
                                    u"c"),
                               true),
            Bytes(std::string("abc\0", 4)));
  EXPECT_EQ(Utf8Codec().Encode(ZString("\xE9"), false), Bytes("\xC3\xA9"));  // narrow text widened
  EXPECT_EQ(Utf8Codec().Encode(Wide(u"\u20AC"), false), Bytes("\xE2\x82\xAC"));
}

TEST(AsciiCodec, EncodeFoldsAccentsAboveLatin1) {
  EXPECT_EQ(AsciiCodec().Encode(Wide(u"\u20AC\u00E9"), false), (std::vector<uint8_t>{0xAC, 0xE9}));
  EXPECT_EQ(U16(AsciiCodec().Decode(Bytes("\xE9x"))), u"\u00E9x");
  // U+0100 becomes its base letter, while U+20AC keeps just its low byte, 0xAC; U+00E9 already
  // fits in a byte.
  EXPECT_EQ(AsciiCodec().Encode(Wide(u"\u0100\u20AC\u00E9"), true),
            (std::vector<uint8_t>{'A', 0xAC, 0xE9, 0}));
}

TEST(Utf16Codec, EncodeAndDecode) {
  EXPECT_EQ(Utf16Codec().Encode(Wide(u"A\u20AC"), true), (std::vector<uint8_t>{0x41, 0, 0xAC, 0x20, 0, 0}));
  // Decode leaves the byte-order mark in the text, unlike the UTF-8 codec, and ignores the odd
  // byte at the end.
  EXPECT_EQ(U16(Utf16Codec().Decode(std::vector<uint8_t>{0xFF, 0xFE, 0x41, 0, 0x42})),
            u"\xFEFF"
            u"A");
  // Only a whole zero unit ends the text; the zero high byte of 'A' does not.
  EXPECT_EQ(U16(Utf16Codec().Decode(std::vector<uint8_t>{0x41, 0, 0, 0, 0x42, 0})), u"A");
}

// One character per code page from its published mapping, in table order.
TEST(CodePageCodec, EveryPage) {
  // Indexed by table position, so reordering kCodePageRecords means reordering these pairs too.
  const std::pair<uint8_t, char16_t> known[kCodePageCount] = {
      {0xC1, 0x0430}, {0xA4, 0x0454}, {0xA1, 0x0104}, {0xA1, 0x0126}, {0xA1, 0x0104}, {0xB0, 0x0410},
      {0xC7, 0x0627}, {0xC1, 0x0391}, {0xE0, 0x05D0}, {0xD0, 0x011E}, {0xA1, 0x0104}, {0xA1, 0x201D},
      {0xA1, 0x1E02}, {0xA4, 0x20AC}, {0xD5, 0x0131}, {0xA1, 0x0E01}, {0x80, 0x0410}, {0x8A, 0x0160},
      {0xC0, 0x0410}, {0x80, 0x20AC}, {0xC1, 0x0391}, {0xD0, 0x011E}, {0xE0, 0x05D0}, {0xC7, 0x0627},
      {0xC0, 0x0104}, {0xD2, 0x0309}, {0xDB, 0x20AC}, {0xA1, 0x00C0},
  };
  for (int i = 0; i < kCodePageCount; ++i) {
    const ZTextCodec& codec = CodePageCodec(i);
    SCOPED_TRACE(codec.GetName().ToUtf8());
    EXPECT_EQ(&FindTextCodec(codec.GetName()), &codec);
    EXPECT_EQ(U16(codec.Decode(std::vector<uint8_t>{known[i].first, 'a'})),
              (std::u16string{known[i].second, 'a'}));
    // Every assigned byte comes back from its character; unassigned ones encode to nothing.
    for (int b = 0x80; b < 0x100; ++b) {
      char16_t c = kCodePageRecords[i].upperHalf[b - 0x80];
      // This also requires that no character stands twice in a page: Encode could return only one
      // of the two bytes, and the other would fail.
      std::vector<uint8_t> encoded = codec.Encode(Wide(std::u16string(1, c)), false);
      if (c == 0xFFFD)
        EXPECT_TRUE(encoded.empty()) << b;
      else
        EXPECT_EQ(encoded, std::vector<uint8_t>{static_cast<uint8_t>(b)}) << b;
    }
  }
}

TEST(CodePageCodec, CorrectedPagesAndHoles) {
  auto decode = [](const char* name, uint8_t b) {
    // Taking unit 0 relies on a hole decoding to U+FFFD rather than to nothing.
    return FindTextCodec(ZString(name)).Decode(std::vector<uint8_t>{b})[0];
  };
  EXPECT_EQ(decode("ISO-8859-7", 0xA4), 0xFFFD);
  EXPECT_EQ(decode("ISO-8859-7", 0xA5), 0xFFFD);
  EXPECT_EQ(decode("ISO-8859-7", 0xAA), 0xFFFD);
  EXPECT_EQ(decode("ISO-8859-8", 0xAF), 0x203E);
  EXPECT_EQ(decode("ISO-8859-8", 0xFD), 0xFFFD);
  EXPECT_EQ(decode("ISO-8859-8", 0xFE), 0xFFFD);
  // A byte counter can reach 0xA0; the loop up to 0x100 needs an int, as a byte would wrap to 0
  // and never end.
  for (uint8_t b = 0x80; b < 0xA0; ++b) EXPECT_EQ(decode("roman8", b), 0xFFFD);
  for (uint8_t b : {0x81, 0x8D, 0x8F, 0x90, 0x9D}) EXPECT_EQ(decode("windows-1252", b), 0xFFFD);

  const ZTextCodec& w1252 = FindTextCodec(ZString("windows-1252"));
  // U+0416 is not in this page and vanishes without a substitute, so 'b' and 'c' become
  // neighbours.
  EXPECT_EQ(w1252.Encode(Wide(u"a\u20ACb\u0416c"), true), (std::vector<uint8_t>{'a', 0x80, 'b', 'c', 0}));
  EXPECT_EQ(U16(w1252.Decode(Bytes(std::string("x\0\x80", 3)))), u"x");
}

}  // namespace

namespace {

// Bytes of a string, read in pieces of the reader's asking.
class StringBytes : public ZByteStream {
 public:
  // Keeps a reference, so the string must outlive the stream; a temporary would dangle.
  explicit StringBytes(const std::string& bytes) : bytes_(bytes) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Gives fewer bytes than asked near the end, and 0 once all are read.
    const int64_t n = std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - at_);
    std::memcpy(buffer, bytes_.data() + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
  }
  void Write(const void*, int64_t) override {}

 private:
  const std::string& bytes_;
  int64_t at_ = 0;
};

TEST(Utf8Codec, LineUnitsMatchTheLinesOfEveryShape) {
  // Lines of every length up to past two blocks, ending in LF, CR LF or a zero,
  // some holding a CR, a two-, three- or four-byte character, a byte-order mark
  // or a broken sequence, so that they end at every offset of the read buffer.
  const char* const inserts[] = {"", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xEF\xBB\xBF", "\xFF", "\xF0\x9F\x98\x80"};
  std::string text;
  // A round is 6643 bytes, not a multiple of 1024, so the same lines fall at other offsets in the
  // next round.
  for (int round = 0; round < 3; ++round)
    for (int n = 0; n <= 40; ++n)
      for (const char* insert : inserts) {
        std::string line(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
        // Placed in the middle, so plain letters stand on both sides; for n = 0 the insert is the
        // whole line.
        line.insert(static_cast<size_t>(n / 2), insert);
        text += line;
        // The test for 7 comes first, so n = 0 ends in CR LF; the zero ending falls to n = 11, 22
        // and 33.
        text += n % 7 == 0 ? std::string("\r\n") : (n % 11 == 0 ? std::string(1, '\0') : std::string("\n"));
      }
  text += "last line without an end";
  // The lines as ReadLine gives them, against the units read into one buffer.
  StringBytes a(text), b(text);
  // Each reader has its own stream, since a shared one would split the text between them.
  ZBufferedReader lines(a, 1024), units(b, 1024);
  const auto& codec = static_cast<const ZUtf8Codec&>(Utf8Codec());
  // Lives across the loop on purpose: after a 40-unit line, a shorter one leaves old units behind
  // it, and only the length and the zero mark its end.
  std::u16string buffer;
  int count = 0;
  for (;;) {
    ZString expected;
    bool more = codec.ReadLine(lines, expected);
    int32_t length = -1;
    bool got = codec.ReadLineUnits(units, buffer, length);
    // Asserts rather than expects, because once the readers are out of step every later line would
    // differ too.
    ASSERT_EQ(got, more) << count;
    if (!more) break;
    ASSERT_EQ(buffer[static_cast<size_t>(length)], u'\0') << count;
    ASSERT_EQ(std::u16string_view(buffer.data(), static_cast<size_t>(length)), U16(expected)) << count;
    ++count;
  }
  // The 861 generated lines plus the unterminated last one, 862; without this, two readers
  // stopping early together would pass.
  EXPECT_EQ(count, 3 * 41 * 7 + 1);
}

}  // namespace
