#include "io/stream.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "io/base64.h"
#include "io/memory_stream.h"
#include "tests/support/stream_helpers.h"

namespace {

using kvtest::ExpectThrow;
using kvtest::MemoryOf;

// Only Read and Write: everything else comes from the base.
class PlainStream : public ZStream {
 public:
  explicit PlainStream(std::string data = {}) : data_(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(data_.size()) - at_);
    std::memcpy(buffer, data_.data() + at_, static_cast<size_t>(n));
    at_ += n;
    reads.push_back(count);
    return n;
  }
  void Write(const void* bytes, int64_t count) override {
    writes.push_back(count);
    written.append(static_cast<const char*>(bytes), static_cast<size_t>(count));
  }
  std::vector<int64_t> reads, writes;
  std::string written;

 private:
  std::string data_;
  int64_t at_ = 0;
};

// Position and size as well, so that the base Seek can use origins 0 and 2.
class PositionedStream : public PlainStream {
 public:
  using PlainStream::PlainStream;
  int64_t Read(void* buffer, int64_t count) override {
    int64_t n = PlainStream::Read(buffer, count);
    pos_ += n;
    return n;
  }
  int64_t GetPosition() override { return pos_; }
  int64_t GetSize() override { return 5000; }

 private:
  int64_t pos_ = 0;
};

TEST(StreamBase, UnimplementedServicesThrowTheirMessageWithCode1) {
  ZStream s;
  EXPECT_TRUE(s.IsOpen());
  char buf[4];
  ExpectThrow([&] { s.GetSubstream(); }, "Service \"return substream\" is not implemented.", 1);
  ExpectThrow([&] { s.Write(buf, 1); }, "Service \"write to stream\" is not implemented.", 1);
  ExpectThrow([&] { s.Read(buf, 1); }, "Service \"read from stream\" is not implemented.", 1);
  ExpectThrow([&] { s.GetPosition(); }, "Service \"get stream position\" is not implemented.", 1);
  ExpectThrow([&] { s.Flush(); }, "Service \"flush stream\" is not implemented.", 1);
  ExpectThrow([&] { s.IsEnd(); }, "Service \"end of stream test\" is not implemented.", 1);
  ExpectThrow([&] { s.Truncate(); }, "Service \"truncate stream\" is not implemented.", 1);
  ExpectThrow([&] { s.GetSize(); }, "Service \"stream size detection\" is not implemented.", 1);
}

TEST(StreamBase, WriteZerosGoesIn1024BytePieces) {
  PlainStream s;
  s.WriteZeros(2500);
  EXPECT_EQ(s.writes, (std::vector<int64_t>{1024, 1024, 452}));
  EXPECT_EQ(s.written, std::string(2500, '\0'));
  s.writes.clear();
  s.WriteZeros(0);
  s.WriteZeros(-5);
  EXPECT_TRUE(s.writes.empty());
}

// The base line reader and the memory stream's own must agree on every case.
TEST(StreamBase, ReadLineRawCases) {
  struct Case {
    std::string bytes;
    int64_t capacity;
    std::vector<std::pair<std::string, int32_t>> lines;
  };
  const Case cases[] = {
      {"ab\r\ncd", 256, {{"ab", 0}, {"cd", 0}, {"", 2}}},
      {"abcd\n", 3, {{"ab", 1}, {"cd", 1}, {"", 0}, {"", 2}}},
      {"x\r", 256, {{"x", 0}, {"", 2}}},
  };
  for (const Case& c : cases) {
    PlainStream plain(c.bytes);
    MemoryOf memory(c.bytes);
    for (ZStream* s : {static_cast<ZStream*>(&plain), static_cast<ZStream*>(&memory)}) {
      for (const auto& [text, answer] : c.lines) {
        char buf[256];
        std::memset(buf, 'Z', sizeof buf);
        EXPECT_EQ(s->ReadLineRaw(buf, c.capacity), answer) << c.bytes << " / " << text;
        EXPECT_EQ(std::string(buf), text);
      }
    }
  }
  // A lone carriage return before the end leaves the base's answer at "end".
  PlainStream cr("\r");
  char buf[8];
  EXPECT_EQ(cr.ReadLineRaw(buf, 8), 2);
  // The base ends a line at a zero byte as at a line feed.
  PlainStream zero(std::string("a\0b", 3));
  EXPECT_EQ(zero.ReadLineRaw(buf, 8), 0);
  EXPECT_STREQ(buf, "a");
  EXPECT_EQ(zero.ReadLineRaw(buf, 8), 0);
  EXPECT_STREQ(buf, "b");
}

TEST(StreamBase, ReadLine) {
  PlainStream one("\n");
  ZString line;
  EXPECT_TRUE(one.ReadLine(line, false));
  EXPECT_TRUE(line.IsEmpty());
  EXPECT_FALSE(one.ReadLine(line, false));
  ExpectThrow([&] { one.ReadLineOrThrow(line, false); }, "Could not load a line from stream.", 256);

  // A line longer than one 256-byte piece, with a UTF-8 sequence cut across pieces.
  std::string longLine = std::string(255, 'a') + "\xC3\xA9" + "z\r\nnext";
  PlainStream s(longLine);
  ASSERT_TRUE(s.ReadLine(line, true));
  EXPECT_EQ(line.Length(), 257);
  EXPECT_EQ(line[255], 0xE9);
  EXPECT_EQ(line[256], 'z');
  ASSERT_TRUE(s.ReadLine(line, false));
  EXPECT_EQ(line.ToUtf8(), "next");

  PlainStream latin("\xE9\n");
  ASSERT_TRUE(latin.ReadLine(line, false));
  EXPECT_EQ(line.Length(), 1);
  EXPECT_EQ(line[0], 0xE9);
}

TEST(StreamBase, WriteStringAndLine) {
  PlainStream s;
  s.WriteLine(ZString(""));
  EXPECT_EQ(s.written, "\r\n");
  s.written.clear();
  s.WriteLine(ZString::FromUtf8("\xC3\xA9t\xC3\xA9"), true);
  EXPECT_EQ(s.written, "\xC3\xA9t\xC3\xA9\n");
  s.written.clear();
  s.WriteString(ZString("\xE9"));  // a narrow literal goes out as its bytes
  EXPECT_EQ(s.written, "\xE9");
}

TEST(StreamBase, ForwardSeek) {
  PositionedStream s(std::string(3000, 'x'));
  ExpectThrow([&] { s.Seek(0, 3); }, "Invalid seek origin.", 2);
  s.Seek(1500, 0);
  EXPECT_EQ(s.GetPosition(), 1500);
  ExpectThrow([&] { s.Seek(10, 0); }, "Service \"backward seek in a stream\" is not implemented.", 1);
  s.reads.clear();
  s.Seek(0, 2);  // the claimed end lies past the data: stops at the first short read
  EXPECT_EQ(s.GetPosition(), 3000);
  EXPECT_EQ(s.reads, (std::vector<int64_t>{1024, 1024}));
  PlainStream p;
  ExpectThrow([&] { p.Seek(0, 0); }, "Service \"get stream position\" is not implemented.", 1);
}

TEST(StreamBase, HexTextBothWays) {
  MemoryOf m(std::string("\x00\xAB", 2));
  ZString hex;
  EXPECT_EQ(m.ReadAllAsHex(hex, true).ToUtf8(), "00AB");

  PlainStream w;
  EXPECT_EQ(w.WriteHexText(ZString("4a6")), 1);
  EXPECT_EQ(w.written, "\x4A");
  w.written.clear();
  ExpectThrow([&] { w.WriteHexText(ZString("01zz")); }, "Invalid character to be converted to a number.", 0);
  EXPECT_EQ(w.written, "\x01");
}

TEST(StreamBase, ReadAllText) {
  MemoryOf m(std::string("a\r\nb\0c\x01\td", 9));
  ZString text;
  m.Seek(3, 0);
  EXPECT_EQ(m.ReadAllText(text, true).ToUtf8(), "a\nb\nc\td");

  MemoryOf u("\xEF\xBB\xBFl1\r\n\xC3\xA9\x02\nlast");
  EXPECT_EQ(u.ReadAllTextUtf8(text, true).ToUtf8(), "l1\n\xC3\xA9\nlast\n");
  ZMemoryStream empty;
  EXPECT_TRUE(empty.ReadAllTextUtf8(text, true).IsEmpty());
}

TEST(StreamBase, Base64PlusMinus) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::u16string text;
  };
  const Case cases[] = {{{0xFB, 0xFF}, u"+-8="},
                        {{0x61, 0x62, 0x63}, u"YWJj"},
                        {{0xFF}, u"-w=="},
                        {{}, u""},
                        {{0x61, 0x62, 0x63, 0x64}, u"YWJjZA=="}};
  for (const Case& c : cases) {
    ZString text;
    AppendBase64PlusMinus(text, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(text.ToU16(), c.text);
    EXPECT_EQ(DecodeBase64PlusMinus(text), c.bytes);
    char16_t out[16] = {};
    int32_t n = EncodeBase64PlusMinus(c.bytes.data(), static_cast<int32_t>(c.bytes.size()), out);
    EXPECT_EQ(std::u16string(out, static_cast<size_t>(n)), c.text);
    EXPECT_EQ(out[n], u'\0');  // nothing written past the count
  }
  // A line feed is skipped; an unknown character ends the text and drops its partial group.
  EXPECT_EQ(DecodeBase64PlusMinus("YW\nJj"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(DecodeBase64PlusMinus("YWJjZA*x"), (std::vector<uint8_t>{'a', 'b', 'c'}));
  EXPECT_EQ(DecodeBase64PlusMinus("$YWJj", 1), (std::vector<uint8_t>{'a', 'b', 'c'}));
}

TEST(StreamBase, CompareContents) {
  MemoryOf a(std::string(4096, 'q'));
  MemoryOf b(std::string(4097, 'q'));
  EXPECT_EQ(a.CompareContents(b), -1);
  EXPECT_EQ(a.GetPosition(), 4096);  // no rewind on a length difference
  EXPECT_EQ(b.GetPosition(), 4097);

  MemoryOf c(std::string(5000, 'q'));
  MemoryOf d(std::string(5000, 'q'));
  EXPECT_EQ(c.CompareContents(d), 0);
  EXPECT_EQ(c.GetPosition(), 0);
  MemoryOf e(std::string(4999, 'q') + "r");
  c.Seek(0, 0);
  EXPECT_LT(c.CompareContents(e), 0);
  MemoryOf f("\xFF");
  MemoryOf g("\x01");
  EXPECT_GT(f.CompareContents(g), 0);  // unsigned byte order
}

TEST(StreamBase, CopyStream) {
  PlainStream src(std::string(70000, 'c'));
  PlainStream dst;
  EXPECT_EQ(CopyStream(src, dst, 100000), 70000);
  EXPECT_EQ(dst.writes, (std::vector<int64_t>{65536, 4464}));
  PlainStream src2(std::string(70000, 'c'));
  EXPECT_EQ(CopyStream(src2, dst, INT64_MAX), 70000);
  PlainStream src3(std::string(70000, 'c'));
  EXPECT_EQ(CopyStream(src3, dst, 10), 10);
}

TEST(MemoryStream, GrowthSeekAndErrors) {
  ZMemoryStream m;
  m.Write("12345", 5);
  EXPECT_EQ(m.Capacity(), 5);
  m.Write("6", 1);
  EXPECT_EQ(m.Capacity(), 8);
  m.Seek(-3, 2);
  EXPECT_EQ(m.GetPosition(), 3);
  m.Seek(10, 0);
  EXPECT_EQ(m.GetPosition(), 6);
  m.Seek(-10, 1);
  EXPECT_EQ(m.GetPosition(), 0);
  ExpectThrow([&] { m.Seek(0, 7); }, "Invalid seek origin.", 2);
  char buf[8];
  ExpectThrow([&] { m.Write(buf, -1); }, "Trying to write a block of negative size.", 0);
  ExpectThrow([&] { m.Read(buf, -1); }, "Trying to read a block of negative size.", 0);
  ExpectThrow([&] { m.ReadLineRaw(buf, -1); }, "Trying to read a string of negative size.", 0);
  EXPECT_EQ(m.ReadLineRaw(buf, 0), 0);
  EXPECT_EQ(m.ReadLineRaw(buf, 1), 1);
  EXPECT_EQ(buf[0], 0);
  m.Seek(4, 0);
  EXPECT_FALSE(m.IsEnd());
  EXPECT_EQ(m.Read(buf, 8), 2);
  EXPECT_TRUE(m.IsEnd());
  EXPECT_EQ(m.Read(buf, 8), 0);

  m.SetSize(2);
  EXPECT_EQ(m.GetPosition(), 2);
  m.SetSize(100);
  EXPECT_EQ(m.Capacity(), 128);
  EXPECT_EQ(m.GetSize(), 100);
  m.Clear();
  EXPECT_EQ(m.GetSize(), 0);
  EXPECT_EQ(m.Capacity(), 0);
}

TEST(MemoryStream, ReadLineRawPositions) {
  MemoryOf m("ab\r\nc");
  char buf[256];
  EXPECT_EQ(m.ReadLineRaw(buf, 256), 0);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(m.GetPosition(), 4);
  EXPECT_EQ(m.ReadLineRaw(buf, 256), 0);
  EXPECT_STREQ(buf, "c");
  EXPECT_EQ(m.GetPosition(), 5);
  EXPECT_EQ(m.ReadLineRaw(buf, 256), 2);
  EXPECT_STREQ(buf, "");
  MemoryOf cr("\r\r");
  EXPECT_EQ(cr.ReadLineRaw(buf, 256), 0);
  EXPECT_STREQ(buf, "");
}

TEST(MemoryStream, AttachedMemoryIsNeverWritten) {
  const char outside[] = "hello";
  ZMemoryStream m;
  m.Attach(outside, 5);
  EXPECT_TRUE(m.IsAttached());
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 5);
  EXPECT_STREQ(buf, "hello");
  m.Seek(0, 0);
  m.Write("J", 1);
  EXPECT_FALSE(m.IsAttached());
  EXPECT_STREQ(outside, "hello");
  m.Seek(0, 0);
  EXPECT_EQ(m.Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "Jello");
  m.Attach(outside, 5);  // replacing an own block frees it (checked by the sanitizer)
  m.Clear();
  EXPECT_STREQ(outside, "hello");
}

}  // namespace
