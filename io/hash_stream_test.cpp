/*
 * Checks MD5 digests against fixed strings and OpenSSL's one-shot EVP digest, then the base
 * class's block buffering through a small recording subclass. Messages go through Write in one or
 * many pieces, then Finish, and the state is compared as upper-case hex. Random inputs use fixed
 * seeds, so a failure can be repeated.
 */
#include "io/hash_stream.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <string>
#include <vector>

#include "io/memory_stream.h"

namespace {

std::string HexOf(ZMd5Stream& md5) {
  return md5.GetDigestHex().ToUtf8();
}

std::string Md5Hex(const std::string& message) {
  // The leading :: is needed because this overload hides the global two-argument function inside
  // the namespace.
  return ::Md5Hex(message.data(), static_cast<int64_t>(message.size())).ToUtf8();
}

std::string OpenSslMd5Hex(const uint8_t* data, size_t n) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EXPECT_EQ(EVP_Digest(data, n, out, &len, EVP_md5(), nullptr), 1);
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  // High nibble first, so 0xD4 becomes "D4".
  for (unsigned i = 0; i < len; ++i) s += {hex[out[i] >> 4], hex[out[i] & 15]};
  return s;
}

TEST(Md5Stream, Rfc1321Suite) {
  const std::pair<std::string, std::string> suite[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto& [message, digest] : suite) EXPECT_EQ(Md5Hex(message), digest) << message;
}

TEST(Md5Stream, PaddingBoundariesAndCuttingAgreeWithOpenSsl) {
  std::mt19937 rng(1321);
  std::vector<uint8_t> data(5000);
  for (auto& b : data) b = static_cast<uint8_t>(rng());
  // Lengths sit on both sides of the padding switch: 55 bytes take 1 padding byte and end in one
  // block, while 56 take 64 and spill into a second.
  for (size_t n : {0u, 1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u, 4999u, 5000u}) {
    std::string expected = OpenSslMd5Hex(data.data(), n);
    // In one piece, byte by byte, and in pieces of 63, 64 and 65 bytes.
    for (size_t piece : {n ? n : 1, size_t{1}, size_t{63}, size_t{64}, size_t{65}}) {
      ZMd5Stream md5;
      for (size_t at = 0; at < n; at += piece)
        md5.Write(data.data() + at, static_cast<int64_t>(std::min(piece, n - at)));
      md5.Finish();
      EXPECT_EQ(HexOf(md5), expected) << "n=" << n << " piece=" << piece;
    }
  }
}

TEST(Md5Stream, RandomMessagesAgreeWithOpenSsl) {
  std::mt19937_64 rng(42);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint8_t> data(rng() % 200000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    ZMd5Stream md5;
    for (size_t at = 0; at < data.size();) {
      // A piece may be 0 bytes long, which also exercises the early return in Write.
      size_t piece = std::min<size_t>(rng() % 3000, data.size() - at);
      md5.Write(data.data() + at, static_cast<int64_t>(piece));
      at += piece;
    }
    md5.Finish();
    EXPECT_EQ(HexOf(md5), OpenSslMd5Hex(data.data(), data.size()));
  }
}

TEST(Md5Stream, ResetStartsOverAndDigestTextComparesIgnoringCase) {
  ZMd5Stream md5;
  md5.Write("junk", 4);
  md5.Finish();
  // Finish leaves the digest of "junk" in the state, and without Reset "abc" would be hashed on
  // top of it.
  md5.Reset();
  md5.Write("abc", 3);
  md5.Finish();
  std::string hex = HexOf(md5);
  EXPECT_EQ(hex.size(), 32u);
  ZString text = ZString::FromUtf8(hex);
  EXPECT_TRUE(text.EqualsNoCase(ZString("900150983cd24fb0d6963f7d28e17f72")));
  EXPECT_EQ(md5.GetDigestSize(), 16);
}

TEST(Md5Stream, DigestBeforeFinishIsTheInitialState) {
  ZMd5Stream md5;
  // Each state word is stored low byte first: A starts as 0x67452301 and reads 01234567.
  EXPECT_EQ(HexOf(md5), "0123456789ABCDEFFEDCBA9876543210");
}

TEST(HashStream, WithoutBlockSizeWritesFailAndReadsAreNotServices) {
  ZMd5Stream md5;
  ZHashStream& base = md5;
  char buf[4];
  try {
    // The qualified call bypasses the MD5 override and reaches the base with block size 0, which
    // throws before buf is read.
    base.ZHashStream::Write(buf, 1);
    ADD_FAILURE();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Cryptographic hash stream has not been initialized.");
    EXPECT_EQ(e.code, 0);
  }
  EXPECT_THROW(md5.Read(buf, 1), ZException);
  EXPECT_THROW(md5.Seek(0, 0), ZException);
  EXPECT_THROW(md5.GetSize(), ZException);
}

// A block-buffered hash that records its blocks, to check the base's buffering.
class BlockRecorder : public ZHashStream {
 public:
  BlockRecorder() { SetBlockSize(4); }
  void WriteDigest(ZStream&) override {}
  int32_t GetDigestSize() override { return 0; }
  void ProcessBlock(const uint8_t* block) override {
    // Copied because the base refills the same buffer for the next block.
    blocks.emplace_back(reinterpret_cast<const char*>(block), 4);
  }
  std::vector<std::string> blocks;
};

TEST(HashStream, BaseBuffersWholeBlocksAndZeroFillsTheLast) {
  BlockRecorder h;
  h.Write("abc", 3);
  EXPECT_TRUE(h.blocks.empty());
  // With 3 bytes held, "d" completes the first block, "efgh" forms the second and "ij" stays
  // buffered.
  h.Write("defghij", 7);
  EXPECT_EQ(h.blocks, (std::vector<std::string>{"abcd", "efgh"}));
  h.Finish();
  // The explicit length keeps the zero bytes in the expected string.
  EXPECT_EQ(h.blocks.back(), std::string("ij\0\0", 4));
  // Nothing is buffered now, so a second Finish adds no block.
  h.Finish();
  EXPECT_EQ(h.blocks.size(), 3u);
}

}  // namespace
