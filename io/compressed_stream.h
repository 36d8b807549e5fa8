// Compressed streams: zlib (the zlib format, not raw deflate or gzip), Zstandard
// frames and bzip2. Each is attached to a target stream in one direction:
// compressing what is written through it, or decompressing what is read through it.
//
//   ZDeflateStream z;
//   z.Attach(&file, true, 100);     // quality 100: zlib level 9
//   z.Write(data, size);
//   z.Finish();                     // the rest of the compressed data; the codec is gone
//
//   ZZstdStream in(&download, false, 0);
//   in.SetOutputLimit(64 << 20);    // outside data: refuse to inflate past this
//   while ((n = in.Read(buf, sizeof buf)) > 0) ...
//
// Pitfalls:
//  - Flush flushes only the target; only the finishing operation pushes out what the
//    codec still holds. A stream destroyed without it leaves an incomplete stream.
//  - Writing after the finishing operation fails; attach again to start over.
//  - Cut or corrupt input throws "Source compressed stream has invalid content." (or
//    the Zstandard messages); a short read is never passed off as the whole data.
//  - Seek(0, 0) restarts a decompressing zlib or Zstandard stream (the target must
//    seek); every other seek reads forward.
//  - With SetScramble the compressed bytes pass through the vector kernels' byte
//    scrambler; the setting and SetOwnsTarget survive Attach.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "io/memory_stream.h"
#include "io/size_stream.h"
#include "io/stream.h"

struct z_stream_s;
struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

class ZCompressedStreamBase : public ZStream {
 public:
  ZStream* GetSubstream() override { return target_; }
  int64_t GetPosition() override { return total_; }
  void Flush() override;
  bool IsEnd() override { return ended_; }
  bool IsOpen() override { return true; }

  // A decompressing stream that would deliver more than `limit` bytes in all throws
  // "Decompressed data exceeds the allowed size." (256). Negative: no limit.
  void SetOutputLimit(int64_t limit) { outputLimit_ = limit; }
  bool IsCompressing() const { return compress_; }

 protected:
  // Throws when `more` bytes would take the output past the limit.
  void CheckOutputLimit(int64_t more) const;
  // The target when it is a plain memory stream and its bytes need no unscrambling:
  // they are then decompressed where they lie instead of being copied in pieces.
  ZMemoryStream* InPlaceSource(bool scrambled) const;

  bool compress_ = false;
  ZStream* target_ = nullptr;
  int64_t total_ = 0;
  bool ended_ = false;
  int64_t outputLimit_ = -1;
};

class ZDeflateStream : public ZCompressedStreamBase {
 public:
  ZDeflateStream();
  ~ZDeflateStream() override;

  // Ends an attached codec without writing, then attaches; a null target leaves the
  // stream detached. Throws "Could not initialize deflating." / "... inflating." (257).
  void Attach(ZStream* target, bool compress, int32_t quality);
  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t offset, int32_t origin) override;
  virtual void Finish();

  void SetOwnsTarget(bool owns) { ownsTarget_ = owns; }
  void SetScramble(bool scramble) { scramble_ = scramble; }

 private:
  friend struct ZCodecStreamSet;
  void EndCodec();
  void WriteOut(uint8_t* bytes, int64_t count);

  std::unique_ptr<z_stream_s> z_;
  bool inPlace_ = false;  // zlib's input lies in the memory source, not in inputBuffer_
  uint8_t scramblerState_;
  uint8_t inputBuffer_[4096];
  uint8_t outputBuffer_[4096];
  bool ownsTarget_ = false;
  bool scramble_ = false;
};

class ZZstdStream : public ZCompressedStreamBase {
 public:
  ZZstdStream();
  ZZstdStream(ZStream* target, bool compress, int32_t level);
  ~ZZstdStream() override;

  // Throws "Could not initialize ZSTD." (257).
  void Attach(ZStream* target, bool compress, int32_t level);
  // A negative count is the finishing call: it ends the frame.
  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t offset, int32_t origin) override;
  // Ends the frame and detaches; an owned target is still deleted with the stream.
  virtual void Finish();

  void SetOwnsTarget(bool owns) { ownsTarget_ = owns; }
  void SetScramble(bool scramble) { scramble_ = scramble; }

  // The largest window a decompressing stream accepts, as a power of two.
  static constexpr int kWindowLogMax = 23;
  // A compressing stream keeps up to this many bytes and, when it finishes within
  // them, compresses them in one call: the library's one-shot path over contiguous
  // input is faster than its streaming path. Past it the stream compresses as it goes.
  static constexpr int64_t kOneShotBytes = int64_t{16} << 20;

 private:
  friend struct ZCodecStreamSet;
  void EndCodec();
  void WriteOut(uint8_t* bytes, int64_t count);
  void Compress(const void* bytes, size_t count, bool end);

  ZSTD_CCtx_s* cctx_ = nullptr;
  ZSTD_DCtx_s* dctx_ = nullptr;
  uint8_t scramblerState_;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> held_;  // written, not yet compressed (see kOneShotBytes)
  bool streaming_ = false;
  int64_t inputPosition_ = 0;
  int64_t inputSize_ = 0;
  bool needInput_ = true;
  ZStream* finishedTarget_ = nullptr;
  bool ownsTarget_ = false;
  bool scramble_ = false;
};

class ZBzip2Stream : public ZCompressedStreamBase {
 public:
  ZBzip2Stream();
  ~ZBzip2Stream() override;

  // Compressing with a quality of 10 or less throws "Could not initialize deflating."
  // (the library has no block size 0).
  void Attach(ZStream* target, bool compress, int32_t quality);
  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  // Ends the codec without writing and detaches.
  virtual void End();
  virtual void Finish();

 private:
  struct State;
  std::unique_ptr<State> bz_;
  uint8_t inputBuffer_[4096];
  uint8_t outputBuffer_[16384];
};

// The streams that unpack parts of a file, kept and destroyed together.
struct ZCodecStreamSet {
  ~ZCodecStreamSet();

  ZMemoryStream memory;
  ZBzip2Stream bzip2;
  ZDeflateStream deflate;
  ZZstdStream zstd;
  ZSizeStream size;
};
