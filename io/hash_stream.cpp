#include "io/hash_stream.h"

#include <algorithm>
#include <cstring>

#include "io/memory_stream.h"

// --- ZHashStream ------------------------------------------------------------------

ZHashStream::~ZHashStream() = default;

void ZHashStream::SetBlockSize(int64_t blockSize) {
  blockSize_ = blockSize;
  fillCount_ = 0;
  blockBuffer_.reset(blockSize > 0 ? new uint8_t[static_cast<size_t>(blockSize)] : nullptr);
}

void ZHashStream::Write(const void* bytes, int64_t count) {
  if (blockSize_ <= 0)
    ZException::Throw("Cryptographic hash stream has not been initialized.", zstream_code::kMisuse);
  auto* p = static_cast<const uint8_t*>(bytes);
  while (count >= blockSize_ - fillCount_) {
    int64_t room = blockSize_ - fillCount_;
    std::memcpy(blockBuffer_.get() + fillCount_, p, static_cast<size_t>(room));
    ProcessBlock(blockBuffer_.get());
    fillCount_ = 0;
    p += room;
    count -= room;
  }
  if (count > 0) {
    std::memcpy(blockBuffer_.get() + fillCount_, p, static_cast<size_t>(count));
    fillCount_ += count;
  }
}

void ZHashStream::Reset() {
  fillCount_ = 0;
}

void ZHashStream::Finish() {
  if (fillCount_ <= 0) return;
  std::memset(blockBuffer_.get() + fillCount_, 0, static_cast<size_t>(blockSize_ - fillCount_));
  ProcessBlock(blockBuffer_.get());
  fillCount_ = 0;
}

void ZHashStream::ProcessBlock(const uint8_t*) {}

// --- MD5 --------------------------------------------------------------------------

namespace {

inline uint32_t RotateLeft(uint32_t x, int n) {
  return (x << n) | (x >> (32 - n));
}

inline uint32_t LoadLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

#define MD5_F(x, y, z) (((x) & (y)) | (~(x) & (z)))
#define MD5_G(x, y, z) (((x) & (z)) | ((y) & ~(z)))
#define MD5_H(x, y, z) ((x) ^ (y) ^ (z))
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))
#define MD5_STEP(f, a, b, c, d, x, s, t) a = b + RotateLeft(a + f(b, c, d) + (x) + (t), s)

}  // namespace

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];

  MD5_STEP(MD5_F, a, b, c, d, x[0], 7, 0xd76aa478);
  MD5_STEP(MD5_F, d, a, b, c, x[1], 12, 0xe8c7b756);
  MD5_STEP(MD5_F, c, d, a, b, x[2], 17, 0x242070db);
  MD5_STEP(MD5_F, b, c, d, a, x[3], 22, 0xc1bdceee);
  MD5_STEP(MD5_F, a, b, c, d, x[4], 7, 0xf57c0faf);
  MD5_STEP(MD5_F, d, a, b, c, x[5], 12, 0x4787c62a);
  MD5_STEP(MD5_F, c, d, a, b, x[6], 17, 0xa8304613);
  MD5_STEP(MD5_F, b, c, d, a, x[7], 22, 0xfd469501);
  MD5_STEP(MD5_F, a, b, c, d, x[8], 7, 0x698098d8);
  MD5_STEP(MD5_F, d, a, b, c, x[9], 12, 0x8b44f7af);
  MD5_STEP(MD5_F, c, d, a, b, x[10], 17, 0xffff5bb1);
  MD5_STEP(MD5_F, b, c, d, a, x[11], 22, 0x895cd7be);
  MD5_STEP(MD5_F, a, b, c, d, x[12], 7, 0x6b901122);
  MD5_STEP(MD5_F, d, a, b, c, x[13], 12, 0xfd987193);
  MD5_STEP(MD5_F, c, d, a, b, x[14], 17, 0xa679438e);
  MD5_STEP(MD5_F, b, c, d, a, x[15], 22, 0x49b40821);

  MD5_STEP(MD5_G, a, b, c, d, x[1], 5, 0xf61e2562);
  MD5_STEP(MD5_G, d, a, b, c, x[6], 9, 0xc040b340);
  MD5_STEP(MD5_G, c, d, a, b, x[11], 14, 0x265e5a51);
  MD5_STEP(MD5_G, b, c, d, a, x[0], 20, 0xe9b6c7aa);
  MD5_STEP(MD5_G, a, b, c, d, x[5], 5, 0xd62f105d);
  MD5_STEP(MD5_G, d, a, b, c, x[10], 9, 0x02441453);
  MD5_STEP(MD5_G, c, d, a, b, x[15], 14, 0xd8a1e681);
  MD5_STEP(MD5_G, b, c, d, a, x[4], 20, 0xe7d3fbc8);
  MD5_STEP(MD5_G, a, b, c, d, x[9], 5, 0x21e1cde6);
  MD5_STEP(MD5_G, d, a, b, c, x[14], 9, 0xc33707d6);
  MD5_STEP(MD5_G, c, d, a, b, x[3], 14, 0xf4d50d87);
  MD5_STEP(MD5_G, b, c, d, a, x[8], 20, 0x455a14ed);
  MD5_STEP(MD5_G, a, b, c, d, x[13], 5, 0xa9e3e905);
  MD5_STEP(MD5_G, d, a, b, c, x[2], 9, 0xfcefa3f8);
  MD5_STEP(MD5_G, c, d, a, b, x[7], 14, 0x676f02d9);
  MD5_STEP(MD5_G, b, c, d, a, x[12], 20, 0x8d2a4c8a);

  MD5_STEP(MD5_H, a, b, c, d, x[5], 4, 0xfffa3942);
  MD5_STEP(MD5_H, d, a, b, c, x[8], 11, 0x8771f681);
  MD5_STEP(MD5_H, c, d, a, b, x[11], 16, 0x6d9d6122);
  MD5_STEP(MD5_H, b, c, d, a, x[14], 23, 0xfde5380c);
  MD5_STEP(MD5_H, a, b, c, d, x[1], 4, 0xa4beea44);
  MD5_STEP(MD5_H, d, a, b, c, x[4], 11, 0x4bdecfa9);
  MD5_STEP(MD5_H, c, d, a, b, x[7], 16, 0xf6bb4b60);
  MD5_STEP(MD5_H, b, c, d, a, x[10], 23, 0xbebfbc70);
  MD5_STEP(MD5_H, a, b, c, d, x[13], 4, 0x289b7ec6);
  MD5_STEP(MD5_H, d, a, b, c, x[0], 11, 0xeaa127fa);
  MD5_STEP(MD5_H, c, d, a, b, x[3], 16, 0xd4ef3085);
  MD5_STEP(MD5_H, b, c, d, a, x[6], 23, 0x04881d05);
  MD5_STEP(MD5_H, a, b, c, d, x[9], 4, 0xd9d4d039);
  MD5_STEP(MD5_H, d, a, b, c, x[12], 11, 0xe6db99e5);
  MD5_STEP(MD5_H, c, d, a, b, x[15], 16, 0x1fa27cf8);
  MD5_STEP(MD5_H, b, c, d, a, x[2], 23, 0xc4ac5665);

  MD5_STEP(MD5_I, a, b, c, d, x[0], 6, 0xf4292244);
  MD5_STEP(MD5_I, d, a, b, c, x[7], 10, 0x432aff97);
  MD5_STEP(MD5_I, c, d, a, b, x[14], 15, 0xab9423a7);
  MD5_STEP(MD5_I, b, c, d, a, x[5], 21, 0xfc93a039);
  MD5_STEP(MD5_I, a, b, c, d, x[12], 6, 0x655b59c3);
  MD5_STEP(MD5_I, d, a, b, c, x[3], 10, 0x8f0ccc92);
  MD5_STEP(MD5_I, c, d, a, b, x[10], 15, 0xffeff47d);
  MD5_STEP(MD5_I, b, c, d, a, x[1], 21, 0x85845dd1);
  MD5_STEP(MD5_I, a, b, c, d, x[8], 6, 0x6fa87e4f);
  MD5_STEP(MD5_I, d, a, b, c, x[15], 10, 0xfe2ce6e0);
  MD5_STEP(MD5_I, c, d, a, b, x[6], 15, 0xa3014314);
  MD5_STEP(MD5_I, b, c, d, a, x[13], 21, 0x4e0811a1);
  MD5_STEP(MD5_I, a, b, c, d, x[4], 6, 0xf7537e82);
  MD5_STEP(MD5_I, d, a, b, c, x[11], 10, 0xbd3af235);
  MD5_STEP(MD5_I, c, d, a, b, x[2], 15, 0x2ad7d2bb);
  MD5_STEP(MD5_I, b, c, d, a, x[9], 21, 0xeb86d391);

  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

#undef MD5_F
#undef MD5_G
#undef MD5_H
#undef MD5_I
#undef MD5_STEP

void ZMd5Stream::Reset() {
  ZHashStream::Reset();
  bitCountLow_ = bitCountHigh_ = 0;
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
}

void ZMd5Stream::Write(const void* bytes, int64_t count) {
  if (count <= 0) return;
  auto* p = static_cast<const uint8_t*>(bytes);
  uint32_t index = (bitCountLow_ >> 3) & 63;
  // The bit count is kept modulo 2^64 whatever the size of one write.
  uint64_t bits =
      (static_cast<uint64_t>(bitCountHigh_) << 32 | bitCountLow_) + (static_cast<uint64_t>(count) << 3);
  bitCountLow_ = static_cast<uint32_t>(bits);
  bitCountHigh_ = static_cast<uint32_t>(bits >> 32);
  while (count > 0) {
    if (index == 0 && count >= 64) {
      Md5Transform(state_, p);
      p += 64;
      count -= 64;
      continue;
    }
    int64_t piece = std::min<int64_t>(count, 64 - index);
    std::memcpy(input_ + index, p, static_cast<size_t>(piece));
    index += static_cast<uint32_t>(piece);
    p += piece;
    count -= piece;
    if (index == 64) {
      Md5Transform(state_, input_);
      index = 0;
    }
  }
}

void ZMd5Stream::Finish() {
  uint8_t length[8];
  StoreLe32(length, bitCountLow_);
  StoreLe32(length + 4, bitCountHigh_);
  static const uint8_t kPadding[64] = {0x80};
  uint32_t index = (bitCountLow_ >> 3) & 63;
  Write(kPadding, index < 56 ? 56 - index : 120 - index);
  std::memcpy(input_ + 56, length, 8);
  Md5Transform(state_, input_);
}

void ZMd5Stream::GetDigest(uint8_t out[16]) const {
  for (int i = 0; i < 4; ++i) StoreLe32(out + 4 * i, state_[i]);
}

ZString ZMd5Stream::GetDigestHex() const {
  uint8_t digest[16];
  GetDigest(digest);
  ZMemoryStream bytes;
  bytes.Write(digest, 16);
  ZString hex;
  return bytes.ReadAllAsHex(hex, true);
}

ZString Md5Hex(const void* bytes, int64_t count) {
  ZMd5Stream md5;
  md5.Write(bytes, count);
  md5.Finish();
  return md5.GetDigestHex();
}

void ZMd5Stream::WriteDigest(ZStream& target) {
  uint8_t digest[16];
  GetDigest(digest);
  target.Write(digest, 16);
}
