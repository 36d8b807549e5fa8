// File streams: ZFileStream reads and writes a file through the C library's
// buffered files with 64-bit offsets; ZTextFileStream is the console (standard
// input and output).
//
//   ZFileStream out(path, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
//   out.Write(bytes, n);
//   out.Flush();
//
// Pitfalls: create mode deletes an existing file first (a link is replaced, not
// followed into its target). Read mode opens only plain files, without waiting: a FIFO,
// a device or a socket throws "\"<path>\" is not a file." at once. Close() swallows errors of closing; code that must
// know the data reached the file calls Flush() (or SyncToDisk()) before it and
// checks Close()'s result.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/string.h"
#include "io/stream.h"

// The part of a file stream that holds the file's name.
class ZFileStreamBase : public ZStream {
 public:
  const ZString& GetName() const { return name; }

 protected:
  ZString name;
};

class ZFileStream : public ZFileStreamBase {
 public:
  static constexpr uint8_t ModeRead = 1;
  static constexpr uint8_t ModeWrite = 2;
  static constexpr uint8_t ModeCreate = 4;

  ZFileStream() = default;
  // Opens at once; a failed opening leaves the constructor.
  ZFileStream(const ZString& path, uint8_t flags);
  ~ZFileStream() override;
  ZFileStream(const ZFileStream&) = delete;
  ZFileStream& operator=(const ZFileStream&) = delete;

  // Returns the size of the opened file. An empty path reopens the last name.
  int64_t Open(const ZString& path, uint8_t flags);
  // Opens for update at the end; creates the file when it cannot be opened.
  void OpenAppend(const ZString& path);
  // False when closing reported an error (data may not have reached the file).
  bool Close();
  void CheckOpen() const;
  // Flushes and asks the system to put the data on the disk.
  void SyncToDisk();
  // Makes the stream read and write through an open descriptor, which it then
  // owns (closed on failure too), in the directions the descriptor was opened
  // for. The stream's name becomes nameForMessages,
  // which messages quote; Open with an empty path does not reopen it.
  void AttachHandle(int fd, const ZString& nameForMessages);
  // The system descriptor behind the stream, or -1 when closed.
  int Descriptor() const;

  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  // Reads at an offset past the stream's buffer, leaving its position as it is; safe from
  // several threads at once. Fewer bytes than asked only at the file's end.
  int64_t ReadAt(void* buffer, int64_t count, int64_t offset) const;
  void Seek(int64_t offset, int32_t origin) override;
  int64_t GetPosition() override;
  void Flush() override;
  bool IsEnd() override;
  void Truncate() override;
  int64_t GetSize() override;
  bool IsOpen() override;

 protected:
  [[noreturn]] void ThrowIo(const char* pattern) const;
  // C buffered files need a seek or flush between reading and writing.
  void SwitchTo(int op);

  int64_t sizeAtOpen = 0;
  FILE* readHandle = nullptr;
  FILE* writeHandle = nullptr;
  bool ownsHandles = true;
  bool nameFromHandle = false;
  int lastOp = 0;
};

// The console: reads the standard input, writes the standard output as text.
class ZTextFileStream : public ZFileStream {
 public:
  ZTextFileStream();
  ~ZTextFileStream() override;

  void Write(const void* bytes, int64_t count) override;
  int64_t Read(void* buffer, int64_t count) override;
  int32_t ReadLineRaw(char* buffer, int64_t capacity) override;
  void WriteString(const ZString& text) override;
  void WriteLine(const ZString& text, bool lineFeedOnly) override;
};

// The C library's text for its current error number.
ZString GetCrtErrorText();
