// Size, hex and buffering streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/buffering_stream.h"
#include "io/hex_stream.h"
#include "io/memory_stream.h"
#include "io/size_stream.h"
#include "tests/support/stream_helpers.h"

namespace {

using kvtest::ExpectThrow;

using kvtest::MemoryOf;

TEST(SizeStream, WindowLimitsReadsAndWrites) {
  MemoryOf source(std::string(100, 'x'));
  ZSizeStream s;
  s.Init(&source, 10, false, false);
  EXPECT_EQ(s.GetSubstream(), &source);
  char buf[64];
  // The source holds 100 bytes, so it is the window that cuts the 50 asked for down to 10.
  EXPECT_EQ(s.Read(buf, 50), 10);
  EXPECT_TRUE(s.IsEnd());
  EXPECT_EQ(s.Read(buf, 50), 0);

  MemoryOf target("");
  ZSizeStream w;
  w.Init(&target, 10, false, false);
  // Twelve letters meet a window of ten: the call throws, yet "abcdefghij" must have arrived.
  ExpectThrow([&] { w.Write("abcdefghijkl", 12); },
              "The stream cannot be written, because its size is out of range.", 256);
  EXPECT_EQ(target.Contents(), "abcdefghij");

  ZSizeStream fixed;
  fixed.Init(&source, 10, false, false);
  // The new window counts from 0 although the source already stands at 10, so seeking to 0 is a
  // seek to its present position and passes.
  fixed.Seek(0, 0);
  ExpectThrow([&] { fixed.Seek(1, 0); }, "Seeking operation is forbidden for the size-stream.", 256);
  ZSizeStream unbound;
  EXPECT_FALSE(unbound.IsOpen());
}

TEST(SizeStream, SeekableWindowStartsWhereTheSourceStood) {
  std::string bytes;
  // Each byte holds its own index, so the value read tells the source offset it came from.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i);
  MemoryOf source(bytes);
  source.Seek(40, 0);
  ZSizeStream s;
  s.Init(&source, 20, true, false);
  s.Seek(5, 0);
  EXPECT_EQ(source.GetPosition(), 45);
  s.Seek(-1, 2);
  EXPECT_EQ(s.GetPosition(), 19);
  char b;
  EXPECT_EQ(s.Read(&b, 1), 1);
  // Window position 19 plus the start at 40 is source byte 59.
  EXPECT_EQ(b, 59);
  s.Seek(500, 1);
  EXPECT_EQ(s.GetPosition(), 20);
  ExpectThrow([&] { s.Seek(0, 9); }, "Invalid seek origin.", 2);
}

TEST(SizeStream, OwnedSourceIsDeleted) {
  // The sanitizer reports a leak if Release forgets to delete an owned source.
  ZSizeStream s;
  s.Init(new MemoryOf("abc"), 3, true, true);
  s.Release();
  EXPECT_FALSE(s.IsOpen());
  // Bound once more and left alone, so this time the destructor has to delete the source.
  s.Init(new MemoryOf("abc"), 3, true, true);
}

TEST(HexStream, BothWays) {
  MemoryOf text("");
  ZHexStream w(&text);
  w.Write("\x01\xFE", 2);
  EXPECT_EQ(text.Contents(), "01FE");
  std::string big(300, '\xA5');
  w.Write(big.data(), 300);
  // The size counts bytes, 2 + 300, and not the 604 characters they became in the text.
  EXPECT_EQ(w.GetSize(), 302);

  MemoryOf lower("01fe7");
  ZHexStream r(&lower);
  uint8_t out[8];
  EXPECT_EQ(r.Read(out, 8), 2);  // the last odd character is dropped
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[1], 0xFE);

  // The text was left at its end by the writing, so it must be rewound before the second stream
  // reads it.
  text.Seek(0, 0);
  ZHexStream all(&text);
  std::vector<uint8_t> back(400);
  EXPECT_EQ(all.Read(back.data(), 400), 302);
  // Index 301 is the last of the 302 bytes, so the end of the long write came through as well.
  EXPECT_EQ(back[301], 0xA5);
  EXPECT_EQ(all.GetPosition(), 302);
  EXPECT_TRUE(all.IsEnd());

  MemoryOf bad("0G");
  ZHexStream b(&bad);
  ExpectThrow([&] { b.Read(out, 1); }, "Invalid character to be converted to a number.", 0);
}

// Blocks are XORed with 0x5A; a short block is left as it is. The mode records calls.
class TestMode : public ZBlockMode {
 public:
  void SetBlockSizes(int32_t, int32_t) override {}
  // The answer decides whether the block gets coded: true for a full 8 bytes, false for a shorter
  // one. The entry in calls shows when the base class asked and with how many bytes.
  bool PrepareEncode(uint8_t*, int32_t count) override {
    calls.push_back("E" + std::to_string(count));
    return count == 8;
  }
  int32_t AfterEncode(uint8_t*) override { return 8; }
  bool PrepareDecode(uint8_t*, int32_t count) override {
    calls.push_back("D" + std::to_string(count));
    return count == 8;
  }
  int32_t AfterDecode(uint8_t*) override { return 8; }
  std::vector<std::string> calls;
};

class XorStream : public ZBufferingStream {
 public:
  XorStream(ZStream* target, int32_t size = 8)
      : ZBufferingStream(1, target, size, size, std::make_unique<TestMode>()) {}
  // XOR with the same value undoes itself, which is why DecodeBlock can simply call this: 'a' is
  // 0x61 and becomes 0x3B, and 0x3B becomes 0x61 again.
  void EncodeBlock(const uint8_t* plain, uint8_t* coded) override {
    for (int i = 0; i < 8; ++i) coded[i] = plain[i] ^ 0x5A;
  }
  void DecodeBlock(const uint8_t* coded, uint8_t* plain) override { EncodeBlock(coded, plain); }
  // The cast holds because the constructor hands the base a TestMode.
  TestMode& Mode() { return *static_cast<TestMode*>(BlockMode()); }
};

TEST(BufferingStream, BlocksAndTheShortLastBlock) {
  const std::string plain = "abcdefghijklmnopqrst";
  MemoryOf target("");
  XorStream w(&target);
  // Of 20 bytes two full blocks, 16 bytes, go out at once; the remaining 4 wait in the stream
  // until Finish.
  w.Write(plain.data(), 20);
  EXPECT_EQ(target.GetSize(), 16);
  EXPECT_EQ(target.Contents()[0], 'a' ^ 0x5A);
  w.Finish();
  EXPECT_EQ(target.Contents().substr(16), "qrst");
  // The last entry is E4, for which the mode answered false, so "qrst" reached the target uncoded.
  EXPECT_EQ(w.Mode().calls, (std::vector<std::string>{"E8", "E8", "E4"}));
  // A second Finish must add nothing, or the target would grow past 20.
  w.Finish();
  EXPECT_EQ(target.GetSize(), 20);

  target.Seek(0, 0);
  XorStream r(&target);
  std::string back;
  char c;
  while (r.Read(&c, 1) == 1) back += c;
  EXPECT_EQ(back, plain);
  EXPECT_EQ(r.Read(&c, 1), 0);

  // Reads of other sizes cut across the blocks the same way.
  for (int64_t piece : {3, 8, 13, 64}) {
    // A new stream for each piece size starts without buffered bytes and so matches the rewound
    // target. Pieces of 3 and 13 straddle the blocks of 8, 8 matches them, and 64 asks for more
    // than there is.
    target.Seek(0, 0);
    XorStream again(&target);
    std::string got;
    char buf[64];
    for (int64_t n; (n = again.Read(buf, piece)) > 0;) got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, plain) << piece;
  }
}

TEST(BufferingStream, NotInitialized) {
  MemoryOf target("");
  // With block size 0 the stream can be constructed, but both directions must refuse to work.
  XorStream none(&target, 0);
  ExpectThrow([&] { none.Write("a", 1); }, "Buffering stream has not been initialized.", 258);
  char c;
  ExpectThrow([&] { none.Read(&c, 1); }, "Buffering stream has not been initialized.", 258);
}

}  // namespace
