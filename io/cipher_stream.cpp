/*
 * Implements Blowfish in CBC mode on top of the buffering stream, and a string cipher on top of
 * that. The base class passes each 8-byte block through ZCbcBlockMode, which mixes in the previous
 * coded block, and through EncodeBlock or DecodeBlock, which use the tables p_ and s_. Those
 * tables come from key_, so every change of the key has to end in ExpandKey before the next block.
 * Setting a key does not touch the chaining state, which starts from zeros in SetBlockSizes and
 * then runs on through the stream.
 */
#include "io/cipher_stream.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "io/base64.h"
#include "io/memory_stream.h"

namespace {
#include "io/blowfish_tables.inc"

// Assembled by shifts, so the result does not depend on the machine's byte order: bytes 01 02 03
// 04 give 0x04030201.
uint32_t LoadLE(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
void StoreLE(uint32_t v, uint8_t* p) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

}  // namespace

// --- CBC chaining ----------------------------------------------------------------

void ZCbcBlockMode::SetBlockSizes(int32_t plainSize, int32_t codedSize) {
  plainSize_ = plainSize;
  codedSize_ = codedSize;
  chain_ = plainSize < codedSize ? plainSize : codedSize;
  // Zeroed vectors are the start of the chain; calling SetBlockSizes again restarts it.
  lastPlain_.assign(static_cast<size_t>(chain_), 0);
  previousCoded_.assign(static_cast<size_t>(chain_), 0);
  pendingCoded_.assign(static_cast<size_t>(codedSize), 0);
}

// XOR undoes itself, so the same call masks the tail when writing and unmasks it when reading,
// provided both sides hold the same last plain block.
void ZCbcBlockMode::MaskTail(uint8_t* bytes, int32_t count) const {
  for (int32_t i = 0; i < count && i < chain_; ++i) bytes[i] ^= lastPlain_[static_cast<size_t>(i)];
}

bool ZCbcBlockMode::PrepareEncode(uint8_t* plainBlock, int32_t count) {
  if (count < plainSize_) {
    MaskTail(plainBlock, count);
    return false;
  }
  // Saved before the XOR below changes the block in place; the tail's mask needs the original
  // plain bytes.
  std::memcpy(lastPlain_.data(), plainBlock, static_cast<size_t>(chain_));
  for (int32_t i = 0; i < chain_; ++i) plainBlock[i] ^= previousCoded_[static_cast<size_t>(i)];
  return true;
}

int32_t ZCbcBlockMode::AfterEncode(uint8_t* codedBlock) {
  std::memcpy(previousCoded_.data(), codedBlock, static_cast<size_t>(chain_));
  return codedSize_;
}

bool ZCbcBlockMode::PrepareDecode(uint8_t* codedBlock, int32_t count) {
  if (count < codedSize_) {
    MaskTail(codedBlock, count);
    return false;
  }
  // AfterDecode sees only the plain block, so the coded one is kept here. It cannot go straight
  // into previousCoded_, whose old value is still needed to unchain this block.
  std::memcpy(pendingCoded_.data(), codedBlock, static_cast<size_t>(codedSize_));
  return true;
}

int32_t ZCbcBlockMode::AfterDecode(uint8_t* plainBlock) {
  // The order matters: unchain with the old coded block, then replace it, then save the plain
  // bytes, which are the original ones only after the XOR.
  for (int32_t i = 0; i < chain_; ++i) plainBlock[i] ^= previousCoded_[static_cast<size_t>(i)];
  std::memcpy(previousCoded_.data(), pendingCoded_.data(), static_cast<size_t>(chain_));
  std::memcpy(lastPlain_.data(), plainBlock, static_cast<size_t>(chain_));
  return plainSize_;
}

// --- cipher interface --------------------------------------------------------------

void ZCipherStream::SetKeyLength(int32_t) {
  // ZBlowfishStream keeps this default and the one for text keys: its key length is fixed, and a
  // text key goes in through SetKey.
  ZException::Throw("Service \"set crypto key length\" is not implemented.", zstream_code::kNotSupported);
}

void ZCipherStream::SetKeyText(const ZString&) {
  ZException::Throw("Service \"set crypto-stream key in text form\" is not implemented.",
                    zstream_code::kNotSupported);
}

// --- Blowfish ------------------------------------------------------------------

ZBlowfishStream::ZBlowfishStream(ZStream* target, bool forWriting)
    : ZCipherStream(forWriting ? 1 : 0, target, 8, 8, std::make_unique<ZCbcBlockMode>()) {
  // The base constructor does not pass the sizes on. Without this call chain_ would stay 0 and
  // blocks would be neither chained nor tails masked.
  BlockMode()->SetBlockSizes(8, 8);
}

void ZBlowfishStream::Encipher(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // Each pass does two rounds with the halves changing roles, which saves swapping them after
  // every round. The crossed assignment at the end puts them in their final order.
  for (int i = 0; i < 16; i += 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i + 1];
    l ^= F(r);
  }
  l ^= p_[16];
  r ^= p_[17];
  left = r;
  right = l;
}

void ZBlowfishStream::Decipher(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // The same network with the p_ words taken from 17 down to 0, which undoes Encipher.
  for (int i = 17; i > 1; i -= 2) {
    l ^= p_[i];
    r ^= F(l);
    r ^= p_[i - 1];
    l ^= F(r);
  }
  l ^= p_[1];
  r ^= p_[0];
  left = r;
  right = l;
}

void ZBlowfishStream::ExpandKey() {
  // Starts again from the constant tables, so nothing of an earlier key remains in the result.
  std::memcpy(p_, kInitialP, sizeof p_);
  std::memcpy(s_, kInitialS, sizeof s_);
  int32_t k = 0;
  for (uint32_t& word : p_) {
    uint32_t w = 0;
    for (int b = 0; b < 4; ++b) {
      w = (w << 8) | key_[k];
      // The 18 words take 72 bytes from a 56-byte key, so the key wraps around: word 14 starts at
      // key byte 0 again.
      k = (k + 1) % kKeySize;
    }
    word ^= w;
  }
  // Each result is both stored and used as the next input, and Encipher already works with the
  // entries replaced so far. The order, p_ first and then the four boxes, is therefore part of the
  // algorithm. It takes 9 + 512 = 521 encipherments, which makes changing a key far dearer than
  // coding a block.
  uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    Encipher(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (auto& box : s_)
    for (int i = 0; i < 256; i += 2) {
      Encipher(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
}

// Halves are little-endian words: a block equals the published result with each
// 4-byte half reversed on the way in and out.
void ZBlowfishStream::EncodeBlock(const uint8_t* plain, uint8_t* coded) {
  uint32_t l = LoadLE(plain), r = LoadLE(plain + 4);
  Encipher(l, r);
  StoreLE(l, coded);
  StoreLE(r, coded + 4);
}

void ZBlowfishStream::DecodeBlock(const uint8_t* coded, uint8_t* plain) {
  uint32_t l = LoadLE(coded), r = LoadLE(coded + 4);
  Decipher(l, r);
  StoreLE(l, plain);
  StoreLE(r, plain + 4);
}

void ZBlowfishStream::GenerateKey() {
  // A key must not be guessable from the time it was made: take it from the kernel.
  size_t got = 0;
  while (got < sizeof key_) {
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on until all 56 are there.
    ssize_t n = getrandom(key_ + got, sizeof key_ - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      ZException::Throw("Could not generate a random key.", zstream_code::kMisuse);
    }
    got += static_cast<size_t>(n);
  }
  ExpandKey();
}

void ZBlowfishStream::WriteKey(ZStream& stream) {
  stream.Write(key_, kKeySize);
}

void ZBlowfishStream::ReadKey(ZStream& stream) {
  // Read into a local buffer first, so a short read leaves the current key and its tables as they
  // were.
  uint8_t key[kKeySize];
  if (stream.Read(key, kKeySize) != kKeySize) ThrowReadError();
  std::memcpy(key_, key, sizeof key_);
  ExpandKey();
}

void ZBlowfishStream::SetKey(const ZString& text) {
  // Clears the old key, or a shorter text would keep its last bytes. "AB" gives 0x41, 0x42 and 54
  // zeros.
  std::memset(key_, 0, sizeof key_);
  for (int32_t i = 0; i < text.Length() && i < kKeySize; ++i) key_[i] = static_cast<uint8_t>(text[i]);
  ExpandKey();
}

// --- string cipher ---------------------------------------------------------------

ZString EncryptStringWithKey(const ZString& text, const ZString& key) {
  if (text.IsEmpty()) return text;
  ZMemoryStream memory;
  {
    ZBlowfishStream cipher(&memory, true);
    cipher.SetKey(key);
    cipher.WriteLine(text, false);
    // Needed before the memory is read: without it the last bytes, fewer than 8, would be missing
    // from the text.
    cipher.Finish();
  }
  ZString out;
  AppendBase64PlusMinus(out, memory.Data(), static_cast<size_t>(memory.GetSize()));
  return out;
}

ZString DecryptStringWithKey(const ZString& text, const ZString& key) {
  if (text.IsEmpty()) return text;
  std::vector<uint8_t> bytes = DecodeBase64PlusMinus(text);
  ZMemoryStream memory;
  if (!bytes.empty()) memory.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  // Writing left the position at the end, so the cipher would find nothing to read without going
  // back to the start.
  memory.Seek(0, ZStream::kFromStart);
  ZBlowfishStream cipher(&memory, false);
  cipher.SetKey(key);
  ZString line;
  cipher.ReadLineOrThrow(line, true);
  return line;
}
