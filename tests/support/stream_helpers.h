// Small helpers of the stream tests: byte sources (a memory stream holding given
// bytes, a read-only stream over bytes, one that fails, repeatable random bytes)
// and an expectation on the exact message and code of a thrown ZException.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>

#include "core/exception.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace kvtest {

// Everything a memory stream holds, whatever its position.
inline std::string ContentsOf(ZMemoryStream& stream) {
  return {reinterpret_cast<const char*>(stream.Data()), static_cast<size_t>(stream.GetSize())};
}

// A memory stream holding the bytes, positioned at the start.
struct MemoryOf : ZMemoryStream {
  explicit MemoryOf(const std::string& bytes = {}) {
    Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    Seek(0, 0);
  }
  std::string Contents() { return ContentsOf(*this); }
};

// A stream that only reads: the bytes from position `at` on.
class BytesSource : public ZStream {
 public:
  explicit BytesSource(std::string bytes, size_t at = 0) : bytes_(std::move(bytes)), at_(at) {}
  int64_t Read(void* buffer, int64_t count) override {
    size_t n = std::min(static_cast<size_t>(count), bytes_.size() - at_);
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  std::string bytes_;
  size_t at_;
};

// A source whose first read fills the buffer with 'p' and whose next read throws
// the stream's read error.
class FailingSource : public ZStream {
 public:
  int64_t Read(void* buffer, int64_t count) override {
    if (calls_++ > 0) ZException::Throw("Could not read the required data from stream.", 256);
    std::memset(buffer, 'p', static_cast<size_t>(count));
    return count;
  }

 private:
  int calls_ = 0;
};

// n bytes that are the same for the same seed.
inline std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen());
  return s;
}

// fn must throw a ZException with exactly this message and code (and, as every
// throw does, an empty context).
template <typename Fn>
void ExpectThrow(Fn&& fn, const char* message, int32_t code) {
  try {
    fn();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), message);
    EXPECT_EQ(e.code, code);
    EXPECT_TRUE(e.context.IsEmpty());
  }
}

}  // namespace kvtest
