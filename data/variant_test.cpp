/*
 * Pins down the conversions, comparison, ownership and byte storage of ZVariant, and the text form
 * of bytes, with GoogleTest. Small helpers build values of a chosen kind, tables pair inputs with
 * expected results, and SCOPED_TRACE names the failing row in the larger ones. The buffer tests
 * follow the same bytes through storing, reading back, saving as text and decoding again, so a
 * wrong step shows up as a changed byte. Cut data is checked both ways: a marked buffer must
 * throw, while a text falls back to its raw bytes.
 */
#include "data/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <zstd.h>

#include "core/exception.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

ZVariant Text(const char* utf8) {
  return ZVariant(U(utf8));
}
// The setter is needed to get kFloat: ZVariant(f) would promote the float and choose the double
// constructor.
ZVariant F(float f) {
  ZVariant v;
  v.SetFloat(f);
  return v;
}
ZVariant D(double d) {
  ZVariant v;
  v.SetDouble(d);
  return v;
}
// ZVariant(x) would promote to int and give kInt32, so the setter is used; the same holds for
// int8_t below.
ZVariant I16(int16_t x) {
  ZVariant v;
  v.SetInt16(x);
  return v;
}
ZVariant I8(int8_t x) {
  ZVariant v;
  v.SetInt8(x);
  return v;
}
ZVariant I64(int64_t x) {
  ZVariant v;
  v.SetInt64(x);
  return v;
}
ZVariant Buf(const std::string& bytes, bool compress = false) {
  ZVariant v;
  v.SetBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), compress);
  return v;
}
std::string Bytes(const std::vector<uint8_t>& v) {
  return std::string(v.begin(), v.end());
}

TEST(VariantTest, NewValueIsEmptyText) {
  ZVariant v;
  EXPECT_EQ(v.GetKind(), ZVariant::kText);
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.AsInt(), 0);
  EXPECT_TRUE(v.AsString().IsEmpty());
  EXPECT_FALSE(I8(0).IsEmpty());
  EXPECT_FALSE(D(0.0).IsEmpty());
}

// One value with the result expected from each conversion, so that rules which differ show within
// a row: " 12" reads as 0 for the integers but as 12.0 for the double.
struct ConversionCase {
  const char* label;
  ZVariant value;
  bool asBool;
  int16_t asShort;
  int32_t asInt;
  int64_t asInt64;
  double asDouble;
  const char* asString;
};

TEST(VariantTest, ConversionTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The integer reading of a text stops at the first character that does not fit, so "1.5e3" gives
  // 1, while the double reading takes the exponent and gives 1500. Floats round half to even: 2.5
  // gives 2 and 3.5 gives 4. A double outside the 32-bit range, such as 3e9, gives 0. AsBool takes
  // 1e-11f as zero but 1e-9f as true.
  const ConversionCase cases[] = {
      {"text -12abc", Text("-12abc"), true, -12, -12, -12, -12.0, "-12abc"},
      {"text leading blank", Text(" 12"), false, 0, 0, 0, 12.0, " 12"},
      {"text plus sign", Text("+5"), false, 0, 0, 0, 5.0, "+5"},
      {"text wraps in 32 bits", Text("4294967297"), true, 1, 1, 4294967297LL, 4294967297.0, "4294967297"},
      {"text true", Text("true"), false, 0, 0, 0, 0.0, "true"},
      {"text 0", Text("0"), false, 0, 0, 0, 0.0, "0"},
      {"text -3", Text("-3"), true, -3, -3, -3, -3.0, "-3"},
      {"text comma decimal", Text("1,5"), true, 1, 1, 1, 1.5, "1,5"},
      {"text exponent", Text("1.5e3"), true, 1, 1, 1, 1500.0, "1.5e3"},
      {"text abc", Text("abc"), false, 0, 0, 0, 0.0, "abc"},
      {"float 2.5 ties to even", F(2.5f), true, 2, 2, 2, 2.5, "2.500000"},
      {"float 3.5 ties to even", F(3.5f), true, 4, 4, 4, 3.5, "3.500000"},
      {"float 1.5", F(1.5f), true, 2, 2, 2, 1.5, "1.500000"},
      {"float tiny", F(1e-7f), true, 0, 0, 0, double(1e-7f), "0.000000"},
      {"float 1e-11", F(1e-11f), false, 0, 0, 0, double(1e-11f), "0.000000"},
      {"float 1e-9", F(1e-9f), true, 0, 0, 0, double(1e-9f), "0.000000"},
      {"float -3.25", F(-3.25f), true, -3, -3, -3, -3.25, "-3.250000"},
      {"double 3e9 out of range", D(3e9), true, 0, 0, 0, 3e9, "3000000000"},
      {"double 0.1", D(0.1), true, 0, 0, 0, 0.1, "0.1"},
      {"double 1e-20", D(1e-20), false, 0, 0, 0, 1e-20, "1e-20"},
      {"double 12 digits", D(1.23456789012e12), true, 0, 0, 0, 1.23456789012e12, "1.23456789012e+12"},
      {"double 0.5", D(0.5), true, 0, 0, 0, 0.5, "0.5"},
      {"int16 -7", I16(-7), true, -7, -7, -7, -7.0, "-7"},
      {"int8 -128", I8(-128), true, -128, -128, -128, -128.0, "-128"},
      {"int64 low bits", I64(0x100000005LL), true, 5, 5, 0x100000005LL, 4294967301.0, "4294967301"},
      {"int32 -70000", ZVariant(int32_t(-70000)), true, int16_t(-70000), -70000, -70000, -70000.0, "-70000"},
      {"buffer", Buf("abc"), false, 0, 0, 0, 0.0, "$YWJj"},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(c.value.AsBool(), c.asBool);
    // Narrowing keeps the low 16 bits: -70000 becomes -70000 + 65536 = -4464, and 4294967297,
    // which is 2^32 + 1, becomes 1.
    EXPECT_EQ(c.value.AsShort(), c.asShort);
    EXPECT_EQ(c.value.AsInt(), c.asInt);
    EXPECT_EQ(c.value.AsInt64(), c.asInt64);
    EXPECT_DOUBLE_EQ(c.value.AsDouble(), c.asDouble);
    EXPECT_EQ(c.value.AsString().ToUtf8(), c.asString);
  }
  // NaN is kept out of the table because EXPECT_DOUBLE_EQ does not hold for NaN, not even against
  // itself.
  EXPECT_TRUE(D(nan).AsBool());
  EXPECT_EQ(D(nan).AsInt(), 0);
}

// A float meets a text in its own text form: 0.1f becomes "0.100000", which is longer than "0.1"
// and therefore greater. Doubles need not be identical to be equal; a difference of 1e-12 is
// ignored.
TEST(VariantTest, CompareRules) {
  struct Case {
    const char* label;
    ZVariant a, b;
    int sign;
  } cases[] = {
      {"int32 vs double", ZVariant(int32_t(5)), D(5.0), 0},
      {"text vs int8", Text("5"), I8(5), 0},
      {"float text is six decimals", F(0.1f), Text("0.1"), 1},
      {"accents ignored", Text("Éa"), Text("Ea"), 0},
      {"case counts", Text("a"), Text("A"), 1},
      {"prefix is lesser", Text("ab"), Text("abc"), -1},
      {"shorter buffer is lesser", Buf("abc"), Buf("abcd"), -1},
      {"equal buffers", Buf("abc"), Buf("abc"), 0},
      {"buffer bytes", Buf("abd"), Buf("abc"), 1},
      {"int64 order", I64(-1), I64(1), -1},
      {"int16 vs int64", I16(3), I64(3), 0},
      {"double within threshold", D(1.0), D(1.0 + 1e-12), 0},
      {"float vs int", F(2.0f), ZVariant(int32_t(3)), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int r = c.a.Compare(c.b);
    // Only the sign of the result is checked, so it is reduced to -1, 0 or 1 first: a 7 would
    // become 1 - 0 = 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST(VariantTest, CopyAndAssignDeepCopyBuffers) {
  ZVariant a = Buf("hello");
  ZVariant b(a);
  ZVariant c;
  c = a;
  // Turning the source into a number drops its block, so b and c can still read "hello" only if
  // they hold bytes of their own.
  a.SetInt32(1);
  EXPECT_EQ(Bytes(b.ReadBufferBytes(false, true, 100)), "hello");
  EXPECT_EQ(Bytes(c.ReadBufferBytes(false, true, 100)), "hello");
  EXPECT_NE(b.Block()->data, c.Block()->data);
  // Self-assignment must not clear the value before copying from it.
  c = c;
  EXPECT_EQ(c.Compare(b), 0);
}

TEST(VariantTest, BuffersLiveInTheFrameworkBlockPool) {
  // Declared outside the inner scope to outlive the variant; after that scope it is only compared
  // as an address, not followed.
  const ZMemoryBlock* held;
  {
    ZVariant v = Buf("abc");
    held = v.Block();
    ASSERT_NE(held, nullptr);
    EXPECT_FALSE(held->attached);
  }
  // Released to the pool, the block object is the next one it hands out.
  ZMemoryBlock* again = ZMemoryBlock::Allocate();
  EXPECT_EQ(again, held);
  // The destructor has to run before Release, because a released object belongs to the pool and
  // may be handed out again.
  again->~ZMemoryBlock();
  ZMemoryBlock::Release(again);
}

// Appending to a number discards it instead of extending its digits: 3 followed by "x" gives "x",
// not "3x". The second append finds a text and extends it.
TEST(VariantTest, AppendText) {
  ZVariant v = I8(3);
  v.AppendText(U("x"));
  EXPECT_EQ(v.AsString().ToUtf8(), "x");
  v.AppendText(U("yz"));
  EXPECT_EQ(v.AsString().ToUtf8(), "xyz");
}

TEST(VariantTest, SetBufferAndReadBack) {
  ZVariant empty = Buf("");
  EXPECT_EQ(empty.GetKind(), ZVariant::kText);
  std::string big(100000, 'q');
  // Every seventh byte takes the low 8 bits of i, which brings in zero and high bytes but leaves
  // the data repetitive enough to shrink.
  for (size_t i = 0; i < big.size(); i += 7) big[i] = char(i);
  ZVariant packed = Buf(big, true);
  EXPECT_EQ(packed.GetKind(), ZVariant::kBuffer);
  EXPECT_EQ(packed.GetMark(), ZVariant::kZstd);
  EXPECT_LT(packed.Block()->size, 100000);
  EXPECT_EQ(Bytes(packed.ReadBufferBytes(true, true, INT64_MAX)), big);
  // The limit counts decompressed bytes: 10 gives the first 10 of big, not 10 bytes of the frame.
  EXPECT_EQ(Bytes(packed.ReadBufferBytes(true, true, 10)), big.substr(0, 10));
  // Saved as text, the Zstandard frame is recognised by its magic.
  ZVariant asText(packed.AsString());
  EXPECT_EQ(Bytes(asText.ReadBufferBytes(true, true, INT64_MAX)), big);
  // Without decompress the text yields the frame itself, as long as the stored block.
  EXPECT_EQ(asText.ReadBufferBytes(false, true, INT64_MAX).size(), size_t(packed.Block()->size));
  // Plain bytes pass through after both decompressions fail.
  EXPECT_EQ(Bytes(Text("$YWJj").ReadBufferBytes(true, true, INT64_MAX)), "abc");
  // There is no leading '$', so the digits are read as hex pairs: 61 is 'a' and 62 is 'b'.
  EXPECT_EQ(Bytes(Text("6162").ReadBufferBytes(true, true, INT64_MAX)), "ab");
  try {
    I8(1).ReadBufferBytes(false, true, 10);
    // Reached only when nothing was thrown; FAIL then ends the test.
    FAIL();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Not a buffer variant.");
  }
}

TEST(VariantTest, TextFormOfBytes) {
  // 0xFB is 11111011: its first six bits are 62, written '+', and the remaining 11, filled up with
  // zeros, give 48, written 'w'. With 0xFF after it the second group is 111111, which is 63 and
  // written '-'.
  struct Enc {
    std::string bytes;
    const char* text;
  } encs[] = {{"abc", "$YWJj"}, {"\xFB", "$+w=="}, {"\xFB\xFF", "$+-8="}, {"", "$"}};
  for (const Enc& e : encs) {
    auto* d = reinterpret_cast<const uint8_t*>(e.bytes.data());
    EXPECT_EQ(EncodeBytesAsText(d, int64_t(e.bytes.size()), true).ToUtf8(), e.text);
  }
  // An incomplete group at the end gives its whole bytes: two characters carry 12 bits and give
  // one byte, one character carries 6 and gives none. A line break is skipped, '=' ends the data,
  // and '*' stops the reading and drops the group it stands in. Without dollarAware the '$' is
  // itself a foreign character, so "$YWJj" gives nothing. An odd last hex digit is dropped.
  struct Dec {
    const char* text;
    bool dollarAware;
    std::string bytes;
  } decs[] = {
      {"$YWJj", true, "abc"},
      {"$YW", true, "a"},
      {"$Y", true, ""},
      {"$YWJ*YWJj", true, ""},
      {"$YWJj\nYWJj", true, "abcabc"},
      {"6162", true, "ab"},
      {"616", true, "a"},
      {"", true, ""},
      {"YWJj", false, "abc"},
      {"$YWJj", false, ""},
      {"YWJj=YWJj", false, "abc"},
      {"$+-8=", true, "\xFB\xFF"},
  };
  for (const Dec& d : decs) {
    SCOPED_TRACE(d.text);
    EXPECT_EQ(Bytes(DecodeTextToBytes(U(d.text), d.dollarAware)), d.bytes);
  }
  try {
    DecodeTextToBytes(U("6g"), true);
    FAIL();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Invalid character to be converted to a number.");
  }
  // Round trip over every length up to a few 192-byte steps.
  std::string all;
  // 37 is odd, so the low 8 bits run through all 256 byte values before they repeat.
  for (int i = 0; i < 600; ++i) all += char(i * 37);
  // 13 leaves 1 when divided by 3, so the lengths 0, 13 and 26 leave 0, 1 and 2 bytes over and
  // meet every kind of '=' padding. The last length, 598, goes past three steps of 192.
  for (size_t n = 0; n < all.size(); n += 13) {
    std::string piece = all.substr(0, n);
    ZString t = EncodeBytesAsText(reinterpret_cast<const uint8_t*>(piece.data()), int64_t(n), true);
    EXPECT_EQ(Bytes(DecodeTextToBytes(t, true)), piece);
  }
}

// Blanks and one sign may lead the number, and what follows it is ignored, so "  -2.5x" gives
// -2.5. Overflow does not give infinity: "1e999" reads as 0.0, as do the words "nan" and "inf".
TEST(VariantTest, TextAsDouble) {
  // Texts read through the framework's one text-to-double conversion.
  struct Case {
    const char* text;
    double want;
  } cases[] = {{"  -2.5x", -2.5}, {"+4", 4.0},    {"--4", 0.0}, {".5", 0.5}, {"", 0.0},
               {"1,5", 1.5},      {"1e999", 0.0}, {"nan", 0.0}, {"inf", 0.0}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(ZVariant(U(c.text)).AsDouble(), c.want) << c.text;
    EXPECT_DOUBLE_EQ(TextToDouble(U(c.text)), c.want) << c.text;
  }
}
}  // namespace

#include "data/data_item.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"

namespace {

using kvtest::ContentsOf;

TEST(VariantStreamTest, StreamForms) {
  ZMemoryStream in;
  std::string bytes(500, 'x');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i);
  in.Write(bytes.data(), int64_t(bytes.size()));
  // The stream has just been written, so fromStart is needed to go back to its first byte.
  ZString text = EncodeStreamAsText(in, true, true);
  // The stream is read as 192 + 192 + 116 bytes; the joined pieces must equal the encoding made in
  // one call.
  EXPECT_EQ(text, EncodeBytesAsText(reinterpret_cast<const uint8_t*>(bytes.data()), 500, true));
  ZMemoryStream out;
  EXPECT_EQ(DecodeTextToStream(out, text, true), 500);
  EXPECT_EQ(ContentsOf(out), bytes);

  ZVariant packed;
  packed.SetBuffer(bytes.data(), 500, true);
  ZMemoryStream unpacked;
  // The count returned is that of the decompressed bytes, not the size of the frame.
  EXPECT_EQ(packed.ReadBuffer(unpacked, true, true, INT64_MAX), 500);
  EXPECT_EQ(ContentsOf(unpacked), bytes);

  ZDataItem item("I");
  item.SetValueBuffer(bytes.data(), 500, false);
  ZMemoryStream viaItem;
  item.ReadValueBuffer(viaItem, true);
  // Reading through an item leaves the target stream at position 0, ready to be read.
  EXPECT_EQ(viaItem.GetPosition(), 0);
  EXPECT_EQ(ContentsOf(viaItem), bytes);
}

}  // namespace

#include <zlib.h>

namespace {

// Small frames that say their size are decoded in one call, others by the stream: both
// give the same bytes and the same refusals.
TEST(VariantStreamTest, ZstdValuesOfEveryShape) {
  std::string bytes(1024, 'z');
  for (size_t i = 0; i < bytes.size(); i += 5) bytes[i] = char(i >> 3);
  // Builds a frame with or without its content size. When sized is false the header does not tell
  // the decoded length, so a reader cannot learn the size of the result beforehand.
  auto pack = [&](const std::string& in, bool sized, bool checksum) {
    ZSTD_CCtx* c = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, sized ? 1 : 0);
    ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    // ZSTD_compressBound gives the worst-case size, so the compression cannot run out of room; the
    // string is cut to the real length afterwards.
    std::string out(ZSTD_compressBound(in.size()), '\0');
    const size_t n = ZSTD_compress2(c, out.data(), out.size(), in.data(), in.size());
    ZSTD_freeCCtx(c);
    out.resize(n);
    return out;
  };
  auto stored = [](const std::string& frame) {
    ZVariant v;
    v.SetStoredBuffer(frame.data(), int64_t(frame.size()), ZVariant::kZstd);
    return v;
  };
  for (bool sized : {true, false}) {
    SCOPED_TRACE(sized);
    const std::string frame = pack(bytes, sized, true);
    // decompress is false, yet the plain bytes come back: the kZstd mark alone makes the read
    // unpack the frame.
    EXPECT_EQ(Bytes(stored(frame).ReadBufferBytes(false, true, INT64_MAX)), bytes);
    EXPECT_EQ(Bytes(stored(frame).ReadBufferBytes(false, true, 100)), bytes.substr(0, 100));
    // A second frame after the first is not read.
    EXPECT_EQ(Bytes(stored(frame + pack("more", sized, false)).ReadBufferBytes(false, true, INT64_MAX)), bytes);
    // A damaged checksum and a cut frame are refused alike.
    std::string damaged = frame;
    // A frame with a checksum ends in its 4 bytes, so changing the final byte leaves the data
    // decodable but fails the check.
    damaged.back() = char(damaged.back() ^ 0x55);
    std::string messages[2];
    int i = 0;
    // Cutting 6 bytes removes the 4-byte checksum and 2 bytes before it, so the input ends too
    // early.
    for (const std::string& bad : {damaged, frame.substr(0, frame.size() - 6)}) {
      try {
        stored(bad).ReadBufferBytes(false, true, INT64_MAX);
        // ADD_FAILURE records the failure and goes on, so the second bad frame is still tried.
        ADD_FAILURE() << "accepted";
      } catch (const ZException& e) {
        messages[i] = e.message.ToUtf8();
      }
      ++i;
    }
    EXPECT_NE(messages[0].find("invalid content"), std::string::npos) << messages[0];
    EXPECT_NE(messages[1].find("ended before the ZSTD frame was complete"), std::string::npos) << messages[1];
  }
}

TEST(VariantStreamTest, ZlibMarkedAndDamagedBuffers) {
  std::string bytes(200000, 'z');
  for (size_t i = 0; i < bytes.size(); i += 3) bytes[i] = char(i >> 4);
  std::string packed(compressBound(uLong(bytes.size())), '\0');
  // Goes in as the room available and comes back as the packed length.
  uLongf n = packed.size();
  ASSERT_EQ(compress(reinterpret_cast<Bytef*>(packed.data()), &n,
                     reinterpret_cast<const Bytef*>(bytes.data()), uLong(bytes.size())),
            Z_OK);
  packed.resize(n);
  ZVariant v;
  v.SetStoredBuffer(packed.data(), int64_t(packed.size()), ZVariant::kZlib);
  EXPECT_EQ(Bytes(v.ReadBufferBytes(false, true, INT64_MAX)), bytes);
  EXPECT_EQ(Bytes(v.ReadBufferBytes(false, true, 70000)), bytes.substr(0, 70000));
  // As text, zlib bytes are recognised by inflating.
  ZVariant asText(v.AsString());
  EXPECT_EQ(Bytes(asText.ReadBufferBytes(true, true, INT64_MAX)), bytes);
  // A cut stored stream fails rather than passing for the whole data.
  ZVariant cut;
  cut.SetStoredBuffer(packed.data(), int64_t(packed.size() / 2), ZVariant::kZlib);
  EXPECT_THROW(cut.ReadBufferBytes(false, true, INT64_MAX), ZException);
  // As text, the same cut bytes fall back to being raw bytes.
  ZVariant cutText(cut.AsString());
  // A text carries no mark that insists on zlib, so the fallback returns all of the cut bytes.
  EXPECT_EQ(cutText.ReadBufferBytes(true, true, INT64_MAX).size(), packed.size() / 2);
}

}  // namespace
