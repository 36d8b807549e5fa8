// A stream over a C stdio file, for the tool's commands that read and write files
// through the stream family.
#pragma once

#include <cstdio>
#include <string>

#include "io/stream.h"

namespace kvtool {

class StdioStream : public ZStream {
 public:
  // A failed fopen throws nothing and leaves file_ null, so check IsOpen before any other call.
  StdioStream(const std::string& path, const char* mode) : file_(std::fopen(path.c_str(), mode)) {}
  ~StdioStream() override {
    if (file_) std::fclose(file_);
  }
  bool IsOpen() override { return file_ != nullptr; }
  int64_t Read(void* buffer, int64_t count) override {
    size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file_);
    // A short count alone may just be the end of the file: asking for 100 bytes with 30 left
    // returns 30, and only ferror makes it a failure.
    if (got < static_cast<size_t>(count) && std::ferror(file_)) ThrowReadError();
    return static_cast<int64_t>(got);
  }
  void Write(const void* bytes, int64_t count) override {
    // Bytes may stop in the stdio buffer, so a full disk can first show in Flush.
    if (std::fwrite(bytes, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count))
      ZException::Throw("Could not write to file.", zstream_code::kReadWrite);
  }
  void Seek(int64_t offset, int32_t origin) override {
    if (std::fseek(file_, offset, origin) != 0)
      ZException::Throw("Could not seek in file.", zstream_code::kReadWrite);
  }
  int64_t GetPosition() override { return std::ftell(file_); }
  void Flush() override {
    if (std::fflush(file_) != 0) ZException::Throw("Could not write to file.", zstream_code::kReadWrite);
  }
  // Turns true only once a read has tried to pass the end, not on reaching it.
  bool IsEnd() override { return std::feof(file_) != 0; }

 private:
  FILE* file_;
};

}  // namespace kvtool
