// ZSizeStream: a window of fixed length over another stream, so that a part of a
// file can be handed to a reader as a stream of its own.
//
// Pitfalls:
//  - The source is read and written where it stands: the window is only right while
//    the size stream is the source's one user.
//  - A write past the window writes the part that fits, then throws.
#pragma once

#include "io/stream.h"

class ZSizeStream : public ZStream {
 public:
  ZSizeStream() = default;
  ~ZSizeStream() override { Release(); }

  // Binds the window; with `seekable` it starts at the source's current position.
  void Init(ZStream* source, int64_t length, bool seekable, bool ownsSource);
  // Deletes the source when owned, else forgets it.
  void Release();

  ZStream* GetSubstream() override { return source_; }
  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  void Seek(int64_t offset, int32_t origin) override;
  int64_t GetPosition() override { return position_; }
  void Flush() override;
  bool IsEnd() override { return position_ == length_; }
  int64_t GetSize() override { return length_; }
  bool IsOpen() override { return source_ != nullptr; }

 private:
  ZStream& Source();

  ZStream* source_ = nullptr;
  bool ownsSource_ = false;
  bool seekable_ = false;
  int64_t start_ = 0;
  int64_t position_ = 0;
  int64_t length_ = 0;
};
