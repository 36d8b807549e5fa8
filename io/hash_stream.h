// Hash streams: write-only streams whose bytes go into a message digest.
//
//   ZMd5Stream md5;
//   md5.Write(data, size);           // any number of times, pieces of any size
//   md5.Finish();
//   ZMemoryStream digest;
//   md5.WriteDigest(digest);         // 16 bytes; GetDigestHex() gives them as text
//
// Pitfalls:
//  - Finish once; a second digest on the same object needs Reset first.
//  - WriteDigest before Finish writes the intermediate state, not a digest.
//  - A hash stream cannot be read, sought or sized: those throw the base's messages.
#pragma once

#include <cstdint>
#include <memory>

#include "core/string.h"
#include "io/stream.h"

class ZHashStream : public ZStream {
 public:
  ZHashStream() = default;
  ~ZHashStream() override;

  // Gathers whole blocks of the block size for ProcessBlock; throws "Cryptographic
  // hash stream has not been initialized." (code 0) without a block size.
  void Write(const void* bytes, int64_t count) override;

  virtual void Reset();
  // Processes a last partial block, zero-filled; no length is appended.
  virtual void Finish();
  virtual void WriteDigest(ZStream& target) = 0;
  virtual int32_t GetDigestSize() = 0;
  virtual void ProcessBlock(const uint8_t* block);

 protected:
  // For a derived stream that wants block buffering.
  void SetBlockSize(int64_t blockSize);

  int64_t blockSize_ = 0;
  int64_t fillCount_ = 0;
  std::unique_ptr<uint8_t[]> blockBuffer_;
};

class ZMd5Stream final : public ZHashStream {
 public:
  ZMd5Stream() { Reset(); }

  void Write(const void* bytes, int64_t count) override;
  void Reset() override;
  void Finish() override;
  void WriteDigest(ZStream& target) override;
  int32_t GetDigestSize() override { return 16; }

  // The 16 bytes of A, B, C and D, each little-endian.
  void GetDigest(uint8_t out[16]) const;
  // The digest as 32 upper-case hexadecimal digits: the text of MD5 lists and of the tools.
  ZString GetDigestHex() const;

 private:
  // OpenSSL's MD5 state (its rounds are the fastest here), kept opaque so that
  // this header needs no OpenSSL: A to D, the bit count, the input block, its fill.
  alignas(8) uint32_t ctx_[24];
};

// The MD5 of the bytes as GetDigestHex gives it.
ZString Md5Hex(const void* bytes, int64_t count);

// The MD5 compression function: adds the transform of one 64-byte block into state.
void Md5Transform(uint32_t state[4], const uint8_t block[64]);
