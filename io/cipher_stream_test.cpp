/*
 * Checks the Blowfish code at three depths: single blocks against known values, whole streams
 * against a hand-built expected form, and the string functions layered on a text key. The Encipher
 * and Decipher helpers push bytes through a fresh stream over a memory stream, so chaining state
 * never carries over from one call to the next. Each stream gets its key before any data, and a
 * writing stream is finished before its target is inspected.
 */
#include "io/cipher_stream.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "io/memory_stream.h"

namespace {

// Turns each byte into one character. The length is passed explicitly, so zero bytes stay part of
// the key instead of ending it.
ZString KeyFromBytes(const std::vector<uint8_t>& bytes) {
  return ZString::FromLatin1(reinterpret_cast<const char*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  // Testing i + 1 keeps empty input from wrapping below zero and skips an odd last digit: "ABC"
  // gives only 0xAB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

uint32_t BigEndian(const std::vector<uint8_t>& b, size_t at) {
  // The casts come before the shifts because a byte of 0x80 or more, promoted to int, would not
  // fit after moving 24 bits. Bytes 4E F9 97 45 give 0x4EF99745.
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST(BlowfishTest, PublishedVectors) {
  // Eight-byte keys cycle over the 56-byte key schedule exactly as a 56-byte key does.
  struct Case {
    const char* key;
    const char* plain;
    const char* coded;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const Case& c : cases) {
    ZMemoryStream target;
    ZBlowfishStream bf(&target, true);
    std::vector<uint8_t> key = Hex(c.key), plain = Hex(c.plain), coded = Hex(c.coded);
    std::vector<uint8_t> key56;
    // Seven copies of eight bytes make the 56. As 56 is a multiple of 8, the repeated key cycles
    // at the same places as the short one.
    for (int i = 0; i < 7; ++i) key56.insert(key56.end(), key.begin(), key.end());
    bf.SetKey(KeyFromBytes(key56));
    uint32_t l = BigEndian(plain, 0), r = BigEndian(plain, 4);
    bf.Encipher(l, r);
    EXPECT_EQ(l, BigEndian(coded, 0)) << c.key;
    EXPECT_EQ(r, BigEndian(coded, 4)) << c.key;
    // Works in place on the halves just enciphered, so it must restore the plain values under the
    // same key schedule.
    bf.Decipher(l, r);
    EXPECT_EQ(l, BigEndian(plain, 0));
    EXPECT_EQ(r, BigEndian(plain, 4));
  }
}

TEST(BlowfishTest, BlockBytesAreLittleEndianHalves) {
  ZMemoryStream target;
  ZBlowfishStream bf(&target, true);
  bf.SetKey(KeyFromBytes(std::vector<uint8_t>(56, 0)));
  uint8_t zeros[8] = {}, coded[8];
  bf.EncodeBlock(zeros, coded);
  // The published 4EF99745 6198DD78, each half byte-reversed.
  const uint8_t want[8] = {0x45, 0x97, 0xF9, 0x4E, 0x78, 0xDD, 0x98, 0x61};
  EXPECT_EQ(0, memcmp(coded, want, 8));
}

std::vector<uint8_t> Encipher(const std::vector<uint8_t>& plain, const ZString& key) {
  ZMemoryStream target;
  ZBlowfishStream bf(&target, true);
  bf.SetKey(key);
  // Uneven writes exercise the block gathering.
  size_t at = 0, step = 1;
  while (at < plain.size()) {
    // Pieces grow by one byte and the last is cut to what is left: 19 bytes go in as 1, 2, 3, 4, 5
    // and 4.
    size_t n = std::min(step++, plain.size() - at);
    bf.Write(plain.data() + at, static_cast<int64_t>(n));
    at += n;
  }
  // Only now is it certain that a partial block is the tail, so the target is not complete before
  // this call.
  bf.Finish();
  return std::vector<uint8_t>(target.Data(), target.Data() + target.GetSize());
}

std::vector<uint8_t> Decipher(const std::vector<uint8_t>& coded, const ZString& key) {
  ZMemoryStream source;
  if (!coded.empty()) source.Write(coded.data(), static_cast<int64_t>(coded.size()));
  // Writing left the position at the end; without the rewind the first read would find nothing.
  source.Seek(0, ZStream::kFromStart);
  ZBlowfishStream bf(&source, false);
  bf.SetKey(key);
  // The spare 16 bytes leave room for a full five-byte request after the last real byte, and let
  // surplus output show up as a wrong size.
  std::vector<uint8_t> out(coded.size() + 16);
  int64_t got = 0, n;
  while ((n = bf.Read(out.data() + got, 5)) > 0) got += n;
  out.resize(static_cast<size_t>(got));
  return out;
}

TEST(BlowfishStreamTest, RoundTripsEveryTailLength) {
  std::mt19937 rng(5);
  ZString key = "stream key";
  // Covers empty input, tails without a whole block, exact blocks, and up to five blocks plus one
  // byte.
  for (size_t len = 0; len <= 41; ++len) {
    std::vector<uint8_t> plain(len);
    for (auto& b : plain) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> coded = Encipher(plain, key);
    // The coded form adds no padding, so its length equals the plain length. A mismatch stops the
    // test here.
    ASSERT_EQ(coded.size(), len);
    // Shorter input is all tail and never reaches the block cipher, so a difference is demanded
    // only from one whole block on.
    if (len >= 8) {
      EXPECT_NE(coded, plain);
    }
    EXPECT_EQ(Decipher(coded, key), plain) << len;
    EXPECT_EQ(Encipher(plain, key), coded);  // chaining starts from zero every time
  }
}

TEST(BlowfishStreamTest, StoredFormIsCbcWithMaskedTail) {
  // Round trips cannot tell a wrong chaining that both sides share: build the
  // expected bytes from single blocks.
  std::vector<uint8_t> plain(19);
  // Nineteen bytes make two blocks and a three-byte tail. The odd factor keeps the values distinct
  // modulo 256 (1, 38, 75 and so on), so a misplaced byte is noticed.
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 37 + 1);
  ZString key = "format key";
  ZMemoryStream unused;
  ZBlowfishStream block(&unused, true);
  block.SetKey(key);
  uint8_t c0[8], c1[8], x[8];
  block.EncodeBlock(plain.data(), c0);  // zero vector
  // The second block is xored with the first coded block before it is enciphered.
  for (int i = 0; i < 8; ++i) x[i] = plain[8 + i] ^ c0[i];
  block.EncodeBlock(x, c1);
  std::vector<uint8_t> want(c0, c0 + 8);
  want.insert(want.end(), c1, c1 + 8);
  // The mask is the plain byte eight places earlier, not the coded one: for i = 0, 0x51 ^ 0x29
  // gives 0x78.
  for (int i = 0; i < 3; ++i) want.push_back(plain[16 + i] ^ plain[8 + i]);  // tail masked, not enciphered
  EXPECT_EQ(Encipher(plain, key), want);
}

TEST(BlowfishStreamTest, KeyOperations) {
  ZMemoryStream target;
  ZBlowfishStream a(&target, true);
  a.GenerateKey();
  ZMemoryStream keyFile;
  a.WriteKey(keyFile);
  EXPECT_EQ(keyFile.GetSize(), 56);
  keyFile.Seek(0, ZStream::kFromStart);
  ZBlowfishStream b(&target, false);
  b.ReadKey(keyFile);
  // Key() is compared as 56 raw bytes, which shows that the written key file restores the key
  // unchanged.
  EXPECT_EQ(0, memcmp(a.Key(), b.Key(), 56));
  ZBlowfishStream c(&target, true);
  c.GenerateKey();
  EXPECT_NE(0, memcmp(a.Key(), c.Key(), 56));

  ZMemoryStream shortKey;
  shortKey.Write("abc", 3);
  shortKey.Seek(0, ZStream::kFromStart);
  // Three bytes cannot fill a 56-byte key, so a short key source must throw.
  EXPECT_THROW(b.ReadKey(shortKey), ZException);

  // Caught by hand instead of with EXPECT_THROW, because message and code are checked too. FAIL
  // leaves the test if nothing is thrown.
  try {
    a.SetKeyLength(16);
    FAIL();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Service \"set crypto key length\" is not implemented.");
    EXPECT_EQ(e.code, 1);
  }
  try {
    a.SetKeyText("k");
    FAIL();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Service \"set crypto-stream key in text form\" is not implemented.");
    EXPECT_EQ(e.code, 1);
  }
}

TEST(StringCipherTest, RoundTripsAndKeyRules) {
  ZString key = "user key";
  // Empty text stays empty: the line end is not added, which alone would already give four base64
  // characters.
  EXPECT_TRUE(EncryptStringWithKey("", key).IsEmpty());
  EXPECT_TRUE(DecryptStringWithKey("", key).IsEmpty());
  const char* texts[] = {"abcdef", "a", "password with spaces", "naïve café ünïcödé 𝄞", "1234567"};
  for (const char* t : texts) {
    ZString text = ZString::FromUtf8(t);
    ZString coded = EncryptStringWithKey(text, key);
    EXPECT_EQ(DecryptStringWithKey(coded, key).ToUtf8(), t);
    // base64 of the UTF-8 length plus "\r\n"
    size_t n = std::string(t).size() + 2;
    // Rounds up to whole groups of three bytes: "a" makes 3 bytes and 4 characters. Counting UTF-8
    // bytes matters for the accented text.
    EXPECT_EQ(static_cast<size_t>(coded.Length()), (n + 2) / 3 * 4) << t;
  }
  // Six ASCII characters and "\r\n" fill exactly one block: 8 bytes, 12 base64 characters.
  EXPECT_EQ(EncryptStringWithKey("abcdef", key).Length(), 12);
  // Only the low bytes of the first 56 characters make the key.
  std::string k56(56, 'k');
  ZString longKey = ZString::FromUtf8(k56 + "extra");
  EXPECT_TRUE(EncryptStringWithKey("secret", longKey) ==
              EncryptStringWithKey("secret", ZString::FromUtf8(k56)));
  EXPECT_TRUE(EncryptStringWithKey("secret", ZString::FromUtf8("\xc5\xab")) ==  // U+016B, low byte 0x6B 'k'
              EncryptStringWithKey("secret", "k"));
  // Line feeds end the text; carriage returns are dropped.
  EXPECT_EQ(DecryptStringWithKey(EncryptStringWithKey("one\r\ntwo", key), key).ToUtf8(), "one");
  // A wrong key is not detected: other bytes come back.
  EXPECT_NE(DecryptStringWithKey(EncryptStringWithKey("abcdefgh", key), "other").ToUtf8(), "abcdefgh");
}

}  // namespace
