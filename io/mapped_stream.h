// ZMappedFileStream: reads a whole file through a read-only memory mapping.
// Seeks are free and reads are plain copies; other processes may read and write
// the file meanwhile.
//
// Pitfall: when another process shrinks the file under the mapping, a read of
// the vanished part throws "Could not read the required data from stream."
// (code 256) instead of bringing the process down.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "io/stream.h"

class ZMappedFileStream : public ZStream {
 public:
  ZMappedFileStream() = default;
  ~ZMappedFileStream() override;

  void Open(const ZString& path);
  // Maps the file behind fd, an open descriptor of path (duplicated, the caller keeps
  // its own), instead of opening path again: the file mapped is the one the caller holds.
  void Open(const ZString& path, int fd);
  void Close();

  int64_t Read(void* buffer, int64_t count) override;
  // The target is clamped to 0..size; an unknown origin throws.
  void Seek(int64_t offset, int32_t origin) override;
  int64_t GetPosition() override { return position; }
  bool IsEnd() override { return position >= size; }
  int64_t GetSize() override { return size; }
  bool IsOpen() override { return view != nullptr; }

  const ZString& GetName() const { return name; }

 private:
  void Map();

  ZString name;
  int fileHandle = -1;
  const unsigned char* view = nullptr;
  int64_t size = 0;
  int64_t position = 0;
};
