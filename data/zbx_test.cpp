// ZBX bytes, reader errors, and the load and save forms.
#include "data/zbx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/load_save.h"
#include "io/compressed_stream.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_dump.h"

namespace {

using kvtest::Dump;

using kvtest::U;
// A literal with its NULs.
template <size_t N>
std::string B(const char (&s)[N]) {
  // N counts the literal's closing NUL, so N - 1 drops that one and keeps those inside: B("Xa\0~")
  // has N = 5 and gives 4 bytes. Building from the bare pointer would stop at the first NUL.
  return std::string(s, N - 1);
}
ZHashedKey K(const char* s) {
  return ZHashedKey(ZString(s));
}

using kvtest::ContentsOf;

std::string Zbx(const ZDataItem& item, bool compress = false) {
  ZMemoryStream s;
  item.WriteZbx(s, compress);
  return ContentsOf(s);
}

std::string ValueBytes(const ZVariant& v) {
  ZMemoryStream s;
  {
    ZBufferedWriter w(s, 1024);
    WriteZbxValue(v, w);
    // A short value still sits in the writer's 1024-byte buffer here; it has to be pushed into the
    // stream before ContentsOf looks at it.
    w.FlushPending();
  }
  return ContentsOf(s);
}

// The reader's message, or "ok".
std::string ReadError(const std::string& bytes, ZDataItem* into = nullptr) {
  ZDataItem local;
  // With a target given, the caller can inspect what a failed read left behind; otherwise the tree
  // is thrown away and only the message counts.
  ZDataItem& item = into ? *into : local;
  ZMemoryStream s;
  s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    item.ReadZbx(s);
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "ok";
}

// The length is spelled out because the first byte is NUL; without it the string would be empty.
// The bytes are kZbxMagic, 0x58425A00, in little-endian order.
const std::string kMagic("\x00ZBX", 4);

TEST(ZbxWriterTest, ByteExamples) {
  ZDataItem a("a");
  EXPECT_EQ(Zbx(a), kMagic + B("Xa\0~"));

  a.SetAttribute(K("k"), ZVariant(int32_t(300)));
  a.Value().SetText(ZString("hi"));
  // 300 is 0x012C and needs two bytes, hence the letter '2' and then 2C 01, low byte first.
  // Attributes precede the value. The literal is split after "k\0" because "\02" would be read as
  // one octal escape.
  EXPECT_EQ(Zbx(a), kMagic + B("Xa\0Ak\0"
                               "2\x2C\x01"
                               "Vshi\0~"));
}

TEST(ZbxWriterTest, TextsOfEveryFormAndLengthGiveTheSameBytes) {
  // Literal, inline and heap texts, a folded accent, a name outside ASCII, and
  // texts longer than the writer's buffer, which take the other way.
  const std::string longText(3000, 'v');
  const std::string longName(1500, 'n');
  struct Case {
    ZString name, key, value;
    std::string bytes;
  };
  // The third case shows the three encodings apart: the key's U+0100 has no single byte and
  // becomes the base letter A, while the value's U+00E9 fits and is written as E9. The fourth has
  // the same U+00E9 in an element name, where it goes out as the UTF-8 pair C3 A9.
  std::vector<Case> cases = {
      {ZString("a"), ZString("k"), ZString("hi"), B("Xa\0Ak\0shi\0~")},
      {U("item"), U("key"), U("a wide text past the inline room of a key"),
       B("Xitem\0Akey\0sa wide text past the inline room of a key\0~")},
      {U("a"), U("k\xC4\x80y"), U("\xC3\xA9t"), B("Xa\0AkAy\0s\xE9t\0~")},
      {U("\xC3\xA9l"), ZString("k"), ZString("x"), B("X\xC3\xA9l\0Ak\0sx\0~")},
      {U(longName), ZString("k"), U(longText), "X" + longName + B("\0Ak\0s") + longText + B("\0~")},
  };
  for (const Case& c : cases) {
    ZDataItem item(c.name);
    item.SetAttribute(ZHashedKey(c.key), ZVariant(c.value));
    EXPECT_EQ(Zbx(item), kMagic + c.bytes) << c.key.ToUtf8();
  }
}

TEST(ZbxWriterTest, ValuesTakeTheSmallestWidthAndTheirLetter) {
  struct Case {
    ZVariant value;
    std::string bytes;
    ZVariant::Kind readKind;
  };
  ZVariant i64;
  // Just below the int8 range of -128 to 127, so it takes two bytes: -129 is 0xFF7F, written 7F
  // FF.
  i64.SetInt64(-129);
  ZVariant i32(int32_t(70000));
  ZVariant big(int64_t(5000000000));
  ZVariant five(int64_t(5));
  ZVariant e(U("\xC3\xA9"));
  // The euro sign lies above 255, so the one-byte 's' form would lose it. It goes out as 'u' with
  // a four-byte count of UTF-8 bytes, here 3, and no terminator.
  ZVariant euro(U("\xE2\x82\xAC"));
  ZVariant f;
  f.SetFloat(0.0f);
  std::string bigBytes = "8";
  int64_t bigValue = 5000000000;
  // Copies the number as it lies in memory, which matches the stream's little-endian order on a
  // little-endian machine.
  bigBytes.append(reinterpret_cast<const char*>(&bigValue), 8);
  std::vector<Case> cases = {
      {i64, "2\x7F\xFF", ZVariant::kInt16},  {i32, B("4\x70\x11\x01\x00"), ZVariant::kInt32},
      {big, bigBytes, ZVariant::kInt64},     {five, "1\x05", ZVariant::kInt8},
      {e, B("s\xE9\x00"), ZVariant::kText},  {euro, B("u\x03\x00\x00\x00\xE2\x82\xAC"), ZVariant::kText},
      {f, B("f\0\0\0\0"), ZVariant::kFloat},
  };
  for (const Case& c : cases) {
    std::string bytes = ValueBytes(c.value);
    EXPECT_EQ(bytes, c.bytes) << c.value.AsString().ToUtf8();
    ZVariant back;
    ZDataRange range{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int64_t>(bytes.size())};
    // The returned offset is where the parser looks for the next command, so it must land exactly
    // behind the value: 2 for "1\x05", 5 for the float.
    EXPECT_EQ(ReadZbxValue(back, range, 0), static_cast<int64_t>(bytes.size()));
    EXPECT_EQ(back.GetKind(), c.readKind);
    // Compares by value because the kind may have narrowed: the int64 of 5 comes back as an int8
    // and must still be equal.
    EXPECT_EQ(back.Compare(c.value), 0) << c.value.AsString().ToUtf8();
  }
}

TEST(ZbxWriterTest, ZeroValuesAreWrittenEmptyOnesAreNot) {
  ZDataItem a("a");
  a.Value().SetInt32(0);
  EXPECT_EQ(Zbx(a), kMagic + B("Xa\0V1\0~"));
  a.Value().SetFloat(0.0f);
  EXPECT_EQ(Zbx(a), kMagic + B("Xa\0Vf\0\0\0\0~"));
  // A length of 0 makes the value empty, so the V command is left out altogether; the zeros above
  // are real values and keep theirs.
  a.Value().SetBuffer("x", 0, false);
  EXPECT_EQ(Zbx(a), kMagic + B("Xa\0~"));
}

TEST(ZbxWriterTest, StoredBuffersKeepTheirMark) {
  ZVariant v;
  // The ten digits are no zlib data. They come through unchanged because writer and reader only
  // carry the mark, as the letter 'z', and do not try to inflate the content.
  v.SetStoredBuffer("0123456789", 10, ZVariant::kZlib);
  std::string bytes = ValueBytes(v);
  EXPECT_EQ(bytes, B("z\x0A\0\0\0"
                     "0123456789"));
  ZVariant back;
  // 15 is one type letter, four bytes of length and the ten bytes of content.
  ReadZbxValue(back, ZDataRange{reinterpret_cast<const uint8_t*>(bytes.data()), 15}, 0);
  ASSERT_EQ(back.GetKind(), ZVariant::kBuffer);
  EXPECT_EQ(back.GetMark(), ZVariant::kZlib);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(back.Block()->data), 10), "0123456789");
}

TEST(ZbxWriterTest, LargeBufferBypassesTheBufferWithTheSameBytes) {
  std::string payload(3000, '\0');
  // Multiplying by 7 runs through all 256 byte values before the pattern repeats, so a piece
  // shifted by fewer than 256 bytes would show up in the comparison.
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
  ZDataItem a("a");
  // Puts small output in front of the large block. If the block went straight to the stream before
  // these pending bytes, the order would be wrong. Its length, 3000, is 0x0BB8 and appears as B8
  // 0B 00 00.
  a.SetAttribute(K("n"), ZVariant(int32_t(1)));
  a.Value().SetBuffer(payload.data(), 3000, false);
  std::string expected = kMagic +
                         B("Xa\0An\0"
                           "1\x01"
                           "Vb\xB8\x0B\0\0") +
                         payload + "~";
  EXPECT_EQ(Zbx(a), expected);
}

TEST(ZbxWriterTest, TextHoldingNulTravelsCounted) {
  ZDataItem a("a");
  // A terminated text would end at the inner NUL and leave 'y' to be taken for a command, so this
  // one must be written with a count. The subitem behind it proves that the reader resumes at the
  // right place.
  a.Value().SetText(ZString::FromUtf16(u"x\0y", 3));
  a.AddSubItem(ZString("b"));
  ZDataItem back;
  ASSERT_EQ(ReadError(Zbx(a), &back), "ok");
  EXPECT_EQ(back.Value().Text().Length(), 3);
  EXPECT_EQ(back.SubItemCount(), 1);
}

TEST(ZbxReaderTest, CommandErrors) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // Only '~' may end the outermost element, and only when no other is open: '/' on the root and
  // '~' inside b each have their own error. After "Xb\0/" the root is still open, so the parser
  // asks for another command and runs out of bytes. The two 'B' lengths are a negative one and
  // 0x7FFFFFFFFFFFFFF0; the latter's content starts at offset 17, so offset plus length would
  // overflow int64, and the range check must refuse it all the same.
  std::vector<Case> cases = {
      {"", "Not an ZBX file."},
      {B("\0ZB"), "Not an ZBX file."},
      {"XZBXa", "Not an ZBX file."},
      {kMagic + B("Xa\0Xb\0/"), "Data range not available."},
      {kMagic + "V1\x01~", "ZBX data before the first element."},
      {kMagic + B("Xa\0/"), "Incorrect ZBX ending."},
      {kMagic + B("Xa\0Xb\0~"), "Unexpected ZBX end."},
      {kMagic + B("Xa\0Q"), "Incorrect ZBX command identifier."},
      {kMagic + B("Xa\0Vq~"), "Unknown variant type."},
      {kMagic + B("Xa\0V4\x01\x02"), "Data range not available."},
      {kMagic + B("Xa\0Vb\xFF\xFF\xFF\xFF~"), "Data range not available."},
      {kMagic + B("Xa\0Vu\x10\0\0\0ab~"), "Data range not available."},
      {kMagic + B("Xa\0VB\0\0\0\0\0\0\0\x80~"), "Data range not available."},
      {kMagic + B("Xa\0VB\xF0\xFF\xFF\xFF\xFF\xFF\xFF\x7F~"), "Data range not available."},
      {kMagic + "Xab", "Not a terminated string for GetStringLength."},
      {kMagic + B("Xa\0A"), "Invalid buffer GetStringLength call."},
      {kMagic + B("Xa\0Vsab"), "Not a terminated string for GetStringLength."},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadError(c.bytes), c.message) << testing::PrintToString(c.bytes);
}

TEST(ZbxReaderTest, KeysWithBlanksAndRepeatedKeys) {
  ZDataItem item;
  // The reader drops the blank from "a b", which makes it equal to the next key. Both attributes
  // stay, in stream order, since reading appends and does not replace. The literal is split after
  // \x01 because the following "Aa" would count as hex digits.
  ASSERT_EQ(ReadError(kMagic + B("Xr\0Aa b\0"
                                 "1\x01"
                                 "Aab\0"
                                 "1\x02~"),
                      &item),
            "ok");
  EXPECT_EQ(Dump(item), "r[ab=\"1\"][ab=\"2\"]");
}

TEST(ZbxReaderTest, EveryKeyKeepsItsOwnHashHoweverKeysRepeat) {
  // Keys of one length with the same first and last byte, long keys and repeats
  // in changing order.
  std::vector<std::string> keys;
  // These 26 keys, "kay" to "kzy", would be confused by any lookup that trusted only length, first
  // byte and last byte.
  for (char middle = 'a'; middle <= 'z'; ++middle) keys.push_back(std::string("k") + middle + "y");
  // Remembered keys past 16 bytes that differ only in their last bytes.
  for (char near = 'a'; near <= 'd'; ++near) keys.push_back(std::string(18, 'p') + near + "q");
  keys.push_back(std::string(30, 'L'));
  keys.push_back(std::string(30, 'L') + "M");
  keys.push_back("Key");
  keys.push_back("KEY");
  std::string bytes = kMagic + B("Xr\0");
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < keys.size(); ++i) {
      // There are 34 keys, and 7 shares no factor with 34, so each round visits every key once,
      // starting one key further on. Three rounds give the 102 attributes expected below. The
      // value byte i stays at 33 or less and so reads as a small int8.
      const std::string& key = keys[(i * 7 + round) % keys.size()];
      bytes += "A" + key + std::string(1, '\0') + "1" + std::string(1, static_cast<char>(i));
    }
  bytes += "~";
  ZDataItem item;
  ASSERT_EQ(ReadError(bytes, &item), "ok");
  EXPECT_EQ(item.Attributes().Count(), static_cast<int32_t>(3 * keys.size()));
  // Hashes each stored text afresh, so a node that was given another key's remembered hash is
  // found even when its text is right.
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next)
    EXPECT_EQ(n->key.hash, ZKeyHash(n->key.text)) << n->key.text.ToUtf8();
  for (const std::string& key : keys) EXPECT_TRUE(item.HasAttribute(K(key.c_str()))) << key;
}

TEST(ZbxReaderTest, AnAttributeWhoseValueFailsIsNotKept) {
  ZDataItem item;
  // The key b has already been read when its type letter '?' fails; the node must not stay behind
  // without a value, while the finished attribute a does.
  EXPECT_EQ(ReadError(kMagic + B("Xr\0Aa\0" "1\x05" "Ab\0?"), &item), "Unknown variant type.");
  EXPECT_EQ(Dump(item), "r[a=\"5\"]");
  EXPECT_EQ(ReadError(kMagic + B("Xr\0Along key past the inline room\0s unterminated"), &item),
            "Not a terminated string for GetStringLength.");
  // Zero covers two things: the long key whose text was unterminated was not kept, and the a of
  // the earlier read was cleared when this one began.
  EXPECT_EQ(item.Attributes().Count(), 0);
}

TEST(ZbxReaderTest, MemoryIsReadFromItsPositionToItsEndInEitherWay) {
  ZDataItem tree(ZString("r"));
  tree.SetAttribute(K("Key"), ZVariant(ZString("a value longer than the short strings hold")));
  tree.AddSubItem(ZString("s"))->Value().SetText(ZString("t"));
  const std::string bytes = "junk" + Zbx(tree);
  // A plain memory stream is parsed where its bytes lie; a derived one is read.
  struct Derived : ZMemoryStream {};
  ZMemoryStream plain;
  Derived derived;
  // The cast gives both list entries the same pointer type, which the loop needs; the object
  // behind the second is still a Derived.
  for (ZMemoryStream* s : {&plain, static_cast<ZMemoryStream*>(&derived)}) {
    s->Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    s->Seek(4, ZStream::kFromStart);
    ZDataItem item;
    item.ReadZbx(*s);
    EXPECT_EQ(Dump(item), Dump(tree));
    // Whichever way the bytes were taken, the stream must end up at its end, so a caller sees no
    // difference between the two.
    EXPECT_EQ(s->GetPosition(), static_cast<int64_t>(bytes.size()));
  }
}

TEST(ZbxReaderTest, NamesOutsideAsciiSurviveRoundTrips) {
  ZDataItem tree(U("Übung"));
  // The names may hold any character, here a euro sign, because they travel as UTF-8. The key is
  // limited to characters of one byte, which its U+00FC is.
  tree.AddSubItem(U("Cl\u00e9 \u20ac"))->SetAttribute(ZHashedKey(U("Schl\u00fcssel")), ZVariant("v"));
  ZDataItem back;
  ASSERT_EQ(ReadError(Zbx(tree), &back), "ok");
  ZDataItem again;
  ASSERT_EQ(ReadError(Zbx(back), &again), "ok");
  EXPECT_EQ(Dump(again), Dump(tree));
  // Bytes that are not UTF-8 are taken one byte a character.
  ASSERT_EQ(ReadError(kMagic + B("X\xC9t\xE9\0~"), &back), "ok");
  // C9 would open a two-byte UTF-8 sequence, but 't' cannot continue it, so the whole name falls
  // back to one character per byte.
  EXPECT_EQ(back.Name().ToUtf8(), "\u00c9t\u00e9");
}

TEST(ZbxReaderTest, FailureKeepsWhatWasParsedAndReplacesTheName) {
  ZDataItem item("old");
  item.AddSubItem(ZString("gone"));
  // The first X renames the target and the old subitem goes. By the time Q fails, c already has
  // its text, and that partial tree remains.
  EXPECT_EQ(ReadError(kMagic + B("Xnew\0Xc\0Vs1\0Q"), &item), "Incorrect ZBX command identifier.");
  EXPECT_EQ(Dump(item), "new{c=\"1\"}");
}

TEST(ZbxReaderTest, ReadingIntoASubitemStaysInsideIt) {
  ZDataItem root("root");
  ZDataItem* sub = root.AddSubItem(ZString("sub"));
  // The '/' closes the element that was read into sub. Climbing on to sub's own parent would let
  // the following Xb add an element to root, so the read has to stop there.
  EXPECT_EQ(ReadError(kMagic + B("Xa\0/Xb\0~"), sub), "Incorrect ZBX ending.");
  EXPECT_EQ(root.SubItemCount(), 1);
  EXPECT_EQ(ReadError(kMagic + B("Xa\0Xb\0/~"), sub), "ok");
  EXPECT_EQ(Dump(root), "root{a{b}}");
}

// Writer and reader take the XML reader's depth, so that no walk of a tree that was
// read can go deeper; the writer needs no deep stack for it.
TEST(ZbxReaderTest, TreesNestTo1000LevelsInBothDirections) {
  ZDataItem root("r");
  ZDataItem* p = &root;
  // The root is level 1, so starting at 1 makes p the element at exactly the deepest level
  // allowed; the single AddSubItem further down then crosses the limit.
  for (int i = 1; i < kMaxTreeDepth; ++i) p = p->AddSubItem(ZString("d"));
  ZDataItem back;
  ASSERT_EQ(ReadError(Zbx(root), &back), "ok");
  EXPECT_EQ(back.CountSubItemsRecursive(ZString("d")), kMaxTreeDepth - 1);
  p->AddSubItem(ZString("d"));
  ZMemoryStream s;
  try {
    root.WriteZbx(s, false);
    ADD_FAILURE() << "a tree one level too deep was written";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Elements are nested too deeply.");
  }
  // The first count is one past the limit; the second would exhaust the stack of a parser that
  // recursed per level without checking the depth first.
  for (int levels : {kMaxTreeDepth + 1, 200000}) {
    std::string bytes = kMagic;
    for (int i = 0; i < levels; ++i) bytes += B("Xd\0");
    // All elements but the root are closed by '/', and '~' ends the root, so the stream is well
    // formed and depth is its only error.
    bytes += std::string(static_cast<size_t>(levels) - 1, '/') + "~";
    EXPECT_EQ(ReadError(bytes), "Elements are nested too deeply.") << levels;
  }
}

// A tree with every kind of value, names and texts that XML keeps as they are.
void Generate(ZDataItem& item, std::mt19937& rng, int depth) {
  auto word = [&] {
    std::string s(1 + rng() % 8, 'a');
    for (char& c : s) c = static_cast<char>('a' + rng() % 26);
    return s;
  };
  auto value = [&](ZVariant& v) {
    switch (rng() % 7) {
      case 0:
        v.SetInt8(static_cast<int8_t>(rng()));
        break;
      case 1:
        v.SetInt32(static_cast<int32_t>(rng()));
        break;
      case 2:
        v.SetInt64((int64_t(rng()) << 32) | rng());
        break;
      case 3:
        // Dividing by 8 keeps the number exact in a float: the largest is 99999 / 8 = 12499.875.
        v.SetFloat(static_cast<float>(rng() % 100000) / 8.0f);
        break;
      case 4:
        // Thirds mostly have no finite binary or decimal form, so the XML side must write enough
        // digits to give back the same double.
        v.SetDouble(static_cast<double>(rng()) / 3.0);
        break;
      case 5:
        // The euro sign forces the counted UTF-8 form in ZBX, and the five characters after it
        // need care in XML. Words on both sides keep blanks away from the ends of the text.
        v.SetText(U(word() + " \xE2\x82\xAC<&>\"' " + word()));
        break;
      default:
        v.SetText(U(word()));
        break;
    }
  };
  int attrs = rng() % 4;
  for (int i = 0; i < attrs; ++i) {
    ZVariant v;
    value(v);
    // The words hold letters only, so the index at the end keeps an item's keys distinct; two
    // equal words would otherwise name the same attribute.
    item.SetAttribute(ZHashedKey(U(word() + std::to_string(i))), v);
  }
  if (rng() % 2) value(item.Value());
  // Ends the recursion: with the root at depth 0 and at most 4 subitems each, a tree has at most 1
  // + 4 + 16 + 64 + 256 = 341 items.
  if (depth < 4) {
    int subs = rng() % 5;
    for (int i = 0; i < subs; ++i) Generate(*item.AddSubItem(U(word())), rng, depth + 1);
  }
}

TEST(ZbxFormsTest, ZbxAndXmlOfAGeneratedTreeAgree) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    // Fixed seeds make each tree repeatable within a build, and the seed printed on failure tells
    // which one to generate again.
    std::mt19937 rng(seed);
    ZDataItem tree("root");
    Generate(tree, rng, 0);
    for (bool compress : {false, true}) {
      ZMemoryStream zbx, xml;
      WriteZbx(tree, zbx, compress);
      tree.WriteXml(xml, compress, false);
      // Writing left both streams at their end, and Load starts at the current position.
      zbx.Seek(0, 0);
      xml.Seek(0, 0);
      ZDataItem fromZbx, fromXml;
      Load(fromZbx, zbx);
      Load(fromXml, xml);
      // Dump shows names and values but no kinds, so an integer that came back narrower still
      // agrees.
      EXPECT_EQ(Dump(fromZbx), Dump(tree)) << seed;
      EXPECT_EQ(Dump(fromXml), Dump(fromZbx)) << seed;
    }
  }
}

TEST(ZbxFormsTest, LoadReadsAllFiveForms) {
  std::mt19937 rng(7);
  ZDataItem tree("root");
  Generate(tree, rng, 0);
  std::vector<std::string> forms;
  // Sets the order that the indices below rely on: 0 compressed ZBX, 1 compressed XML, 2 plain
  // ZBX, 3 plain XML. The text form is added later as number 4.
  for (bool compress : {true, false}) {
    ZMemoryStream z, x;
    WriteZbx(tree, z, compress);
    tree.WriteXml(x, compress, false);
    forms.push_back(ContentsOf(z));
    forms.push_back(ContentsOf(x));
  }
  // LoadZbx takes both ZBX forms.
  for (int i : {0, 2}) {
    ZMemoryStream s;
    s.Attach(forms[i].data(), static_cast<int64_t>(forms[i].size()));
    ZDataItem back;
    back.LoadZbx(s);
    EXPECT_EQ(Dump(back), Dump(tree));
  }
  forms.push_back(ToText(tree).ToUtf8() + "\n");
  ASSERT_EQ(forms.back()[0], '$');
  for (const std::string& form : forms) {
    // Behind some bytes: Load starts where the stream stands.
    std::string bytes = "junk" + form;
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    s.Seek(4, 0);
    ZDataItem back;
    Load(back, s);
    EXPECT_EQ(Dump(back), Dump(tree));
  }
}

TEST(ZbxFormsTest, LoadOfNothingAndOfDamagedData) {
  auto load = [](const std::string& bytes, ZDataItem& item) -> std::string {
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    try {
      Load(item, s);
    } catch (const ZException& e) {
      return e.message.ToUtf8();
    }
    return "ok";
  };
  ZDataItem item("x");
  item.AddSubItem(ZString("old"));
  EXPECT_EQ(load("", item), "Could not read the required data from stream.");
  // Data that matches no known form is not an error: Load succeeds and leaves the item without its
  // old content.
  EXPECT_EQ(load("just some words", item), "ok");
  EXPECT_EQ(item.SubItemCount(), 0);
  // Cut ZBX and cut XML are errors, never a partial tree reported as loaded.
  ZDataItem tree("r");
  tree.AddSubItem(ZString("a"))->AddSubItem(ZString("b"));
  std::string zbx = Zbx(tree);
  // The last three bytes are the two '/' and the '~'. The magic survives, so the data still counts
  // as ZBX, and the parser runs out of range right after the name b.
  EXPECT_EQ(load(zbx.substr(0, zbx.size() - 3), item), "Data range not available.");
  EXPECT_EQ(item.SubItemCount(), 0);
  EXPECT_NE(load("<r><a>", item), "ok");
  // The leading '$' marks the text form, so what follows must be valid; plain words without it
  // were accepted above as nothing.
  EXPECT_EQ(load("$!!!", item), "Could not read the required data from stream.");

  // XML behind a byte-order mark or blank lines, or compressed, is still XML: cut
  // or damaged, it fails too.
  ZMemoryStream packed;
  tree.WriteXml(packed, true, false);
  std::string compressed = ContentsOf(packed);
  std::string wrongEnd = compressed;
  {
    ZDataItem bad("r");
    // Gives r some content so that the text holds a "</r>" to replace. If there were none, rfind
    // would return npos and replace would throw.
    bad.AddSubItem(ZString("a"));
    ZMemoryStream x;
    bad.WriteXml(x, false, false);
    std::string text = ContentsOf(x);
    text.replace(text.rfind("</r>"), 4, "</q>");
    ZMemoryStream z;
    ZDeflateStream deflate;
    deflate.Attach(&z, true, 100);
    deflate.Write(text.data(), static_cast<int64_t>(text.size()));
    // Completes the zlib stream before its bytes are taken, so that the wrong end tag is the
    // damage and not a cut.
    deflate.Finish();
    wrongEnd = ContentsOf(z);
  }
  // Cut inside the code tables of its first block, before any byte comes out.
  ZDataItem big("r");
  for (int i = 0; i < 40; ++i) big.AddSubItem(ZString("item"))->Value().SetInt32(i * 7919);
  ZMemoryStream bigPacked;
  big.WriteXml(bigPacked, true, false);
  std::string tables = ContentsOf(bigPacked);
  // Bytes 0 and 1 are the zlib header. In byte 2, bit 0 flags the last block and the next two bits
  // give the block type, where 2 means dynamic Huffman codes: a byte of 0x05 gives (5 >> 1) & 3 =
  // 2.
  ASSERT_EQ((tables[2] >> 1) & 3, 2);  // a block with its own code tables
  tables.resize(8);
  const std::string damaged[] = {
      tables,   "\xEF\xBB\xBF<r><a>", "\n\n  <r><a b=\"1\">", compressed.substr(0, compressed.size() / 2),
      wrongEnd,
  };
  for (const std::string& bytes : damaged) {
    // Added anew on each pass, since otherwise the count of 0 could be left over from the pass
    // before and prove nothing.
    item.AddSubItem(ZString("old"));
    EXPECT_NE(load(bytes, item), "ok") << bytes.size();
    EXPECT_EQ(item.SubItemCount(), 0);
  }
}

TEST(ZbxFormsTest, InflateLimitRefusesLargerDocuments) {
  ZDataItem tree("r");
  // One repeated letter packs into a very small stream, so only a limit that counts inflated
  // bytes, not stored ones, can refuse it.
  tree.Value().SetText(ZString::FromUtf8(std::string(100000, 'a')));
  for (bool zbx : {true, false}) {
    ZMemoryStream s;
    if (zbx)
      WriteZbx(tree, s, true);
    else
      tree.WriteXml(s, true, false);
    s.Seek(0, 0);
    ZDataItem back;
    try {
      Load(back, s, 50000);
      ADD_FAILURE() << "loaded past the limit";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), "Decompressed data exceeds the allowed size.");
    }
    s.Seek(0, 0);
    // The same item and stream serve again after the refusal: 200000 leaves room for the 100000
    // characters and the bytes around them.
    Load(back, s, 200000);
    EXPECT_EQ(back.Value().Text().Length(), 100000);
  }
}

// Blanks for ever, as a device or a FIFO gives them; counts what was read.
class EndlessBlanks : public ZStream {
 public:
  // Always fills the whole request and reports no end, so a caller that skipped blanks until
  // something else came would not return.
  int64_t Read(void* buffer, int64_t count) override {
    std::memset(buffer, ' ', static_cast<size_t>(count));
    position_ += count;
    // Unlike the position, this is not set back by Seek, so bytes read again after a rewind count
    // twice.
    total += count;
    return count;
  }
  // There is no end to measure from, so every origin other than 0 counts from the current
  // position.
  void Seek(int64_t offset, int32_t origin) override { position_ = origin == 0 ? offset : position_ + offset; }
  int64_t GetPosition() override { return position_; }
  int64_t total = 0;

 private:
  int64_t position_ = 0;
};

TEST(ZbxFormsTest, BlanksFirstAreLookedAtOnlySoFar) {
  // Endless blanks are no form: the look at the start ends after a bounded read.
  EndlessBlanks endless;
  ZDataItem item("x");
  item.AddSubItem(ZString("old"));
  Load(item, endless);
  EXPECT_EQ(item.SubItemCount(), 0);
  // 4 << 20 is 4194304 bytes, the most that all reads together may reach.
  EXPECT_LT(endless.total, int64_t(4) << 20);
  // Blanks within the bound still lead to the document, cut or whole.
  for (const char* tail : {"<r a=\"1\"/>", "<r a=\"1\""}) {
    // 900 << 10 is 921600 blanks, enough to need many reads but still within the distance that
    // Load looks ahead.
    const std::string bytes = std::string(900 << 10, ' ') + tail;
    ZMemoryStream spaced;
    spaced.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZDataItem tree;
    try {
      Load(tree, spaced);
      EXPECT_EQ(tree.GetAttributeText(ZHashedKey("a"), ZString()).ToUtf8(), "1") << tail;
    } catch (const ZException&) {
      // A throw is accepted for the cut tail alone, told by its last character: that one ends in a
      // quote, the whole one in '>'.
      EXPECT_EQ(std::string(tail).back(), '"') << "only the cut document fails";
    }
  }
}

TEST(ZbxFormsTest, SaveToFileAndDisableZbx) {
  kvtest::TempDir dir;
  ZDataItem tree("Settings");
  tree.SetAttribute(K("Version"), ZVariant(int32_t(3)));
  ZString path = U(dir / "s.zbx");
  struct Case {
    bool disable, compress, xml;
    std::string start;
  };
  // 0x78 is the first byte of a zlib stream and looks the same around ZBX and XML, so only the
  // uncompressed rows show which format was chosen. The first and third differ in the flag alone.
  std::vector<Case> cases = {
      {false, false, false, kMagic}, {false, true, false, "\x78"},  {true, false, false, "<?xml"},
      {true, true, false, "\x78"},   {false, false, true, "<?xml"}, {false, true, true, "\x78"},
  };
  for (const Case& c : cases) {
    g_disableZbx = c.disable;
    if (c.xml)
      tree.SaveXmlToFile(path, c.compress);
    else
      tree.SaveToFile(path, c.compress);
    // The flag is global to the process, so it is put back before anything else runs; left on, it
    // would turn the ZBX output of later tests into XML.
    g_disableZbx = false;
    std::string bytes = dir.Read("s.zbx");
    EXPECT_EQ(bytes.substr(0, c.start.size()), c.start);
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    ZDataItem back;
    back.Load(s);
    EXPECT_EQ(back.GetAttributeText(K("Version"), ZString()).ToUtf8(), "3");
  }
  // The text form follows the flag too, and Load must recognise the result with the flag off
  // again, as reading does not depend on it.
  g_disableZbx = true;
  ZString text = tree.ToText();
  g_disableZbx = false;
  ZMemoryStream s;
  std::string line = text.ToUtf8();
  s.Attach(line.data(), static_cast<int64_t>(line.size()));
  ZDataItem back;
  Load(back, s);
  EXPECT_EQ(Dump(back), "Settings[Version=\"3\"]");
}

}  // namespace
