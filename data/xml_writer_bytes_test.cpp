// The writer's exact bytes for a tree of every value kind and text form, against
// reviewed files (KV_UPDATE_GOLDEN=1 rewrites them; diff them before committing):
// any change to how a value, an entity, a character past ASCII, a wrapped line or
// the indentation comes out shows here as a changed byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "data/data_item.h"
#include "data/xml_writer.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

// Every kind of value in attributes and item values, texts held as literals, inline
// and on the heap, names of each length class, escapes, characters of two to four
// bytes, lone surrogates, empty values and items, long values with and without
// spaces, and nesting past the 32 tabs of indentation.
ZDataItem& Fixture() {
  static ZDataItem* root = [] {
    auto* r = new ZDataItem("Root");
    r->SetAttribute(ZHashedKey("Version"), ZVariant(int32_t(18)));
    r->SetAttribute(ZHashedKey("Empty"), ZVariant(ZString()));

    ZDataItem* numbers = r->AddSubItem(ZString("Numbers"));
    numbers->SetAttribute(ZHashedKey("i64min"), ZVariant(std::numeric_limits<int64_t>::min()));
    numbers->SetAttribute(ZHashedKey("i64max"), ZVariant(std::numeric_limits<int64_t>::max()));
    numbers->SetAttribute(ZHashedKey("i64"), ZVariant(int64_t(1000003) * 4711));
    numbers->SetAttribute(ZHashedKey("i32min"), ZVariant(std::numeric_limits<int32_t>::min()));
    numbers->SetAttribute(ZHashedKey("zero"), ZVariant(int32_t(0)));
    numbers->SetAttribute(ZHashedKey("neg"), ZVariant(int32_t(-7)));
    numbers->SetAttribute(ZHashedKey("d"), ZVariant(3.141592653589793));
    numbers->SetAttribute(ZHashedKey("dbig"), ZVariant(1.5e300));
    numbers->SetAttribute(ZHashedKey("dsmall"), ZVariant(-2.5e-9));
    ZVariant v;
    v.SetInt16(-32768);
    numbers->SetAttribute(ZHashedKey("i16"), v);
    v.SetInt8(-128);
    numbers->SetAttribute(ZHashedKey("i8"), v);
    v.SetFloat(1.25f);
    numbers->SetAttribute(ZHashedKey("f"), v);
    v.SetFloat(1e-9f);
    numbers->SetAttribute(ZHashedKey("ftiny"), v);
    const char bytes[] = "\x00\x01\xff raw bytes & more <>\"'\n";
    v.SetBuffer(bytes, sizeof bytes - 1, false);
    numbers->SetAttribute(ZHashedKey("buf"), v);
    v.SetBuffer(bytes, sizeof bytes - 1, true);
    numbers->SetAttribute(ZHashedKey("zbuf"), v);
    numbers->AddSubItem(ZString("I64"))->Value().SetInt64(-9876543210LL);
    numbers->AddSubItem(ZString("I32"))->Value().SetInt32(2147483647);
    numbers->AddSubItem(ZString("Dbl"))->Value().SetDouble(0.1);
    numbers->AddSubItem(ZString("Flt"))->Value().SetFloat(-0.5f);
    numbers->AddSubItem(ZString("Buf"))->Value().SetBuffer(bytes, sizeof bytes - 1, false);
    std::string long_bytes(150, '\x7f');
    numbers->AddSubItem(ZString("LongBuf"))->Value().SetBuffer(long_bytes.data(), 150, false);

    ZDataItem* texts = r->AddSubItem(U("Texts"));
    texts->SetAttribute(ZHashedKey("literal"), ZVariant("plain literal"));
    texts->SetAttribute(ZHashedKey(U("inline")), ZVariant(U("short")));
    texts->SetAttribute(ZHashedKey(U("heap")), ZVariant(U("{vst3plugins64}/Vantrosk/Plugin12_3.vst3")));
    texts->SetAttribute(ZHashedKey(U("escapes")), ZVariant(U("a < b & c > d\n'q' \"x\"&&")));
    texts->SetAttribute(ZHashedKey(U("wide")), ZVariant(U("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5 \xe4\xb8\xad")));
    texts->SetAttribute(ZHashedKey(U("k\xc3\xa9y")), ZVariant(U("\xc3\xa9")));
    std::u16string lone = u"x\xD800y\xDC00z\xD83C";
    texts->SetAttribute(ZHashedKey(U("lone")), ZVariant(ZString::FromUtf16(lone)));
    texts->SetAttribute(ZHashedKey(U("long")), ZVariant(U(std::string(200, 'L') + " end")));
    texts->AddSubItem(ZString("Literal"))->Value().SetText(ZString("a literal value"));
    texts->AddSubItem(U("Inline"))->Value().SetText(U("<inline & \"short\">"));
    texts->AddSubItem(U("Wide"))->Value().SetText(U("\xc3\xa9t\xc3\xa9 \xe2\x82\xac\xf0\x9f\x98\x80"));
    texts->AddSubItem(U("Lone"))->Value().SetText(ZString::FromUtf16(lone));
    texts->AddSubItem(U("Empty"))->Value().SetText(ZString());
    texts->AddSubItem(U("EmptyWithChild"))->AddSubItem(U("C"));
    texts->AddSubItem(U("ValueAndChild"))->Value().SetText(U("v"));
    texts->FindSubItem(U("ValueAndChild"))->AddSubItem(U("C"))->Value().SetInt32(1);
    texts->AddSubItem(U("Space60"))->Value().SetText(U(std::string(60, 'a') + " b"));
    texts->AddSubItem(U("Space59"))->Value().SetText(U(std::string(59, 'a') + " b"));
    texts->AddSubItem(U("NoSpace"))->Value().SetText(U(std::string(130, 'n')));
    std::string words;
    for (int i = 0; i < 40; ++i) {
      words += 'w';
      words += std::to_string(i);
      words += i % 3 ? " & " : " <\xc3\xa9> ";
    }
    texts->AddSubItem(U("Words"))->Value().SetText(U(words));
    texts->AddSubItem(U("TrailingSpaces"))->Value().SetText(U(std::string(61, 't') + "   "));
    texts->AddSubItem(U("LineFeeds"))->Value().SetText(U(std::string(50, 'f') + "\n\n\n x\ny"));
    std::string longName(70, 'N');
    texts->AddSubItem(U(longName))->SetAttribute(ZHashedKey(U(std::string(30, 'k'))), ZVariant(U("1")));
    texts->AddSubItem(U("\xe5\x90\x8d\xe5\x89\x8d"))->Value().SetText(U("\xe5\x80\xa4"));

    // A package like those of the database, as the reader would build it.
    ZDataItem* p = r->AddSubItem(ZString("Package"));
    p->SetAttribute(ZHashedKey(ZString("Name")), ZVariant(ZString::FromUtf8("Torvane Plugin 7")));
    p->SetAttribute(ZHashedKey(ZString("Size")), ZVariant(int64_t(7000021)));
    p->SetAttribute(ZHashedKey(ZString("Md5")), ZVariant(ZString("0123456789ABCDEF0123456789ABCDEF")));
    p->AddSubItem(ZString("Description"))
        ->Value()
        .SetText(ZString::FromUtf8("A dynamics processor & limiter with <sidechain> and \"look-ahead\", rev 7"));
    ZDataItem* files = p->AddSubItem(ZString("Files"));
    for (int f = 0; f < 3; ++f)
      files->AddSubItem(ZString("File"))->SetAttribute(ZHashedKey(ZString("Flags")), ZVariant(int32_t(f)));

    ZDataItem* deep = r->AddSubItem(U("Deep"));
    for (int i = 0; i < 36; ++i) deep = deep->AddSubItem(U("d"));
    deep->Value().SetText(U(std::string(70, 'x') + " " + std::string(10, 'y')));
    deep->SetAttribute(ZHashedKey(U("at")), ZVariant(int32_t(36)));
    return r;
  }();
  return *root;
}

std::string Golden(const std::string& name) {
  return std::string(KV_SOURCE_DIR) + "/tests/golden/xml/" + name;
}

void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = Golden(name);
  if (const char* update = std::getenv("KV_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    std::ofstream(path, std::ios::binary) << actual;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "no golden " << path << " (run with KV_UPDATE_GOLDEN=1)";
  std::ostringstream expected;
  expected << in.rdbuf();
  const std::string want = expected.str();
  ASSERT_EQ(actual.size(), want.size()) << name;
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(actual[i], want[i]) << name << ": first difference at byte " << i << " near \""
                                  << want.substr(i < 40 ? 0 : i - 40, 80) << "\"";
}

std::string WriteTree(const ZDataItem& item, bool compact) {
  ZMemoryStream s;
  item.WriteXml(s, false, compact);
  return kvtest::ContentsOf(s);
}

// The element writers alone, at a starting depth, through a small buffer, with or
// without the entity lookup.
std::string WriteElement(const ZDataItem& item, bool compact, bool lookup, int32_t depth) {
  XmlEntitySet entities;
  if (lookup) entities.BuildLookup();
  ZMemoryStream s;
  {
    ZBufferedWriter writer(s, 37);
    if (compact)
      WriteXmlItemStrict(item, writer, entities, depth);
    else
      WriteXmlItem(item, writer, entities, depth);
    writer.FlushPending();
  }
  return kvtest::ContentsOf(s);
}

TEST(XmlWriterBytes, EveryFormMatchesTheReviewedBytes) {
  const ZDataItem& tree = Fixture();
  ExpectGolden("indented.xml", WriteTree(tree, false));
  ExpectGolden("compact.xml", WriteTree(tree, true));
  const ZDataItem& texts = *tree.FindSubItem(U("Texts"));
  ExpectGolden("texts_depth3_bare.xml", WriteElement(texts, false, false, 3) + "---\n" +
                                            WriteElement(texts, true, false, 3));
  ExpectGolden("texts_depth2_small_buffer.xml", WriteElement(texts, false, true, 2) + "---\n" +
                                                    WriteElement(texts, true, true, 2));
}

TEST(XmlWriterBytes, TreesReadBackMatchTheReviewedBytes) {
  // The reader builds its texts in place, in other forms than the fixture's.
  const std::string bytes = WriteTree(Fixture(), false);
  ZMemoryStream in;
  in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  ZDataItem back;
  back.ReadXml(in, false);
  ExpectGolden("read_back.xml", WriteTree(back, false) + "---\n" + WriteTree(back, true));
}

}  // namespace

namespace {

TEST(XmlWriterNames, EveryRefusedUnitIsFoundAtEveryPosition) {
  // Names long enough for whole blocks, a refused unit in each lane of them and
  // of the short tail, in the narrow (literal) and the wide form.
  const char16_t refused[] = {u' ', u'!', u'"', u'/', u'<', u'=', u'>', u'\x1f', u'\t', 0xFEFF, 0xD800};
  for (int32_t length = 1; length <= 19; ++length) {
    std::string plain;
    for (int32_t k = 0; k < length; ++k) plain += static_cast<char>('a' + k % 26);
    plain[static_cast<size_t>(length - 1)] = '\x7f';  // the last ASCII unit a name may hold
    EXPECT_TRUE(IsXmlName(ZString(plain.c_str()), false)) << plain;
    EXPECT_TRUE(IsXmlName(ZString::FromUtf8(plain), false)) << plain;
    for (int32_t at = 0; at < length; ++at) {
      for (char16_t bad : refused) {
        std::u16string wide(plain.begin(), plain.end());
        wide[static_cast<size_t>(at)] = bad;
        EXPECT_FALSE(IsXmlName(ZString::FromUtf16(wide), false)) << length << " " << at << " " << int(bad);
        if (bad < 0x80) {
          std::string narrow = plain;
          narrow[static_cast<size_t>(at)] = static_cast<char>(bad);
          EXPECT_FALSE(IsXmlName(ZString(narrow.c_str()), false)) << length << " " << at << " " << int(bad);
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(XmlWriterBytes, NarrowAndWideTextsWriteTheSameBytes) {
  // An entity character or a character past ASCII in every lane of the blocks and
  // of the tail, in a literal text and in the same text held wide.
  for (int32_t length = 1; length <= 19; ++length) {
    for (int32_t at = 0; at < length; ++at) {
      for (char odd : {'&', '"', '\n', '\xe9'}) {
        std::string text(static_cast<size_t>(length), 'x');
        text[static_cast<size_t>(at)] = odd;
        std::u16string wide;
        for (char c : text) wide += static_cast<char16_t>(static_cast<unsigned char>(c));
        ZDataItem narrowItem("n"), wideItem("n");
        narrowItem.SetAttribute(ZHashedKey("k"), ZVariant(ZString(text.c_str())));
        wideItem.SetAttribute(ZHashedKey("k"), ZVariant(ZString::FromUtf16(wide)));
        narrowItem.Value().SetText(ZString(text.c_str()));
        wideItem.Value().SetText(ZString::FromUtf16(wide));
        ASSERT_NE(narrowItem.Value().Text().NarrowData(), nullptr);
        ASSERT_EQ(wideItem.Value().Text().NarrowData(), nullptr);
        for (bool compact : {false, true})
          EXPECT_EQ(WriteTree(narrowItem, compact), WriteTree(wideItem, compact))
              << length << " " << at << " " << int(odd) << " compact " << compact;
      }
    }
  }
}

}  // namespace
