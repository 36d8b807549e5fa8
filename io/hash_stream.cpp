// The MD5 context and its block function are marked deprecated in favour of EVP,
// which cannot show the state between blocks.
#define OPENSSL_SUPPRESS_DEPRECATED 1
#include "io/hash_stream.h"

#include <openssl/md5.h>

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

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// EVP gives only a finished digest; the stream also shows its state between
// blocks and before Finish, which the MD5 context of the same library holds.
static_assert(sizeof(MD5_CTX) <= sizeof(uint32_t) * 24 && alignof(MD5_CTX) <= 8);

#define KV_MD5_CTX reinterpret_cast<MD5_CTX*>(ctx_)
#define KV_MD5_CONST_CTX reinterpret_cast<const MD5_CTX*>(ctx_)

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  MD5_CTX ctx;
  ctx.A = state[0];
  ctx.B = state[1];
  ctx.C = state[2];
  ctx.D = state[3];
  MD5_Transform(&ctx, block);
  state[0] = ctx.A;
  state[1] = ctx.B;
  state[2] = ctx.C;
  state[3] = ctx.D;
}

void ZMd5Stream::Reset() {
  ZHashStream::Reset();
  MD5_Init(KV_MD5_CTX);
}

void ZMd5Stream::Write(const void* bytes, int64_t count) {
  if (count <= 0) return;
  // Whole blocks are transformed straight from the caller's bytes; the bit count
  // is kept modulo 2^64.
  MD5_Update(KV_MD5_CTX, bytes, static_cast<size_t>(count));
}

void ZMd5Stream::Finish() {
  MD5_CTX* ctx = KV_MD5_CTX;
  uint8_t length[8];
  StoreLe32(length, ctx->Nl);
  StoreLe32(length + 4, ctx->Nh);
  static const uint8_t kPadding[64] = {0x80};
  uint32_t index = (ctx->Nl >> 3) & 63;
  Write(kPadding, index < 56 ? 56 - index : 120 - index);
  // The count goes into the block without counting itself, as the padding did.
  auto* block = reinterpret_cast<uint8_t*>(ctx->data);
  std::memcpy(block + 56, length, 8);
  MD5_Transform(ctx, block);
}

void ZMd5Stream::GetDigest(uint8_t out[16]) const {
  const MD5_CTX* ctx = KV_MD5_CONST_CTX;
  StoreLe32(out, ctx->A);
  StoreLe32(out + 4, ctx->B);
  StoreLe32(out + 8, ctx->C);
  StoreLe32(out + 12, ctx->D);
}

#undef KV_MD5_CTX
#undef KV_MD5_CONST_CTX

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
