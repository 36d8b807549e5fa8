// Cipher streams: ZBlowfishStream enciphers what is written through it and
// deciphers what is read, Blowfish with a 56-byte key chained in CBC mode from a
// zero vector. Coded data has the length of the plain data: a last partial block is
// masked with the last whole plain block, not enciphered.
//
//   ZBlowfishStream out(&file, true);
//   out.SetKey(key);
//   out.Write(bytes, n);
//   out.Finish();            // writes the masked tail; the destructor does not
//
// The string cipher (EncryptStringWithKey / DecryptStringWithKey) turns a text into a
// printable base64 text and back; its stored form is fixed, so it must not change.
#pragma once

#include <cstdint>

#include "io/buffering_stream.h"

class ZCbcBlockMode : public ZBlockMode {
 public:
  ZCbcBlockMode() = default;
  void SetBlockSizes(int32_t plainSize, int32_t codedSize) override;
  bool PrepareEncode(uint8_t* plainBlock, int32_t count) override;
  int32_t AfterEncode(uint8_t* codedBlock) override;
  bool PrepareDecode(uint8_t* codedBlock, int32_t count) override;
  int32_t AfterDecode(uint8_t* plainBlock) override;

 private:
  void MaskTail(uint8_t* bytes, int32_t count) const;

  int32_t plainSize_ = 0;
  int32_t codedSize_ = 0;
  int32_t chain_ = 0;
  std::vector<uint8_t> lastPlain_;
  std::vector<uint8_t> previousCoded_;
  std::vector<uint8_t> pendingCoded_;
};

class ZCipherStream : public ZBufferingStream {
 public:
  using ZBufferingStream::ZBufferingStream;
  virtual void SetKeyLength(int32_t length);
  virtual void GenerateKey() = 0;
  virtual void WriteKey(ZStream& stream) = 0;
  virtual void ReadKey(ZStream& stream) = 0;
  virtual void SetKeyText(const ZString& text);
};

class ZBlowfishStream : public ZCipherStream {
 public:
  static constexpr int32_t kKeySize = 56;

  // `forWriting` is kept for the base; the cipher itself does not consult it. No key
  // is set: call SetKey, ReadKey or GenerateKey before the first block.
  ZBlowfishStream(ZStream* target, bool forWriting);

  void EncodeBlock(const uint8_t* plain, uint8_t* coded) override;
  void DecodeBlock(const uint8_t* coded, uint8_t* plain) override;
  // A fresh key from the operating system's random source.
  void GenerateKey() override;
  void WriteKey(ZStream& stream) override;
  // Reads the 56 key bytes; fewer than 56 fail with the stream's read error.
  void ReadKey(ZStream& stream) override;
  // The low 8 bits of the first 56 characters; the rest of the key is zero.
  void SetKey(const ZString& text);

  const uint8_t* Key() const { return key_; }
  // One block of two halves, for tests against the published vectors.
  void Encipher(uint32_t& left, uint32_t& right) const;
  void Decipher(uint32_t& left, uint32_t& right) const;
  void ExpandKey();

 private:
  uint32_t F(uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 255]) ^ s_[2][(x >> 8) & 255]) + s_[3][x & 255];
  }

  uint8_t key_[kKeySize] = {};
  uint32_t p_[18] = {};
  uint32_t s_[4][256] = {};
};

ZString EncryptStringWithKey(const ZString& text, const ZString& key);
ZString DecryptStringWithKey(const ZString& text, const ZString& key);
