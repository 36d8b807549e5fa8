// Small helpers of the stream tests: a memory stream holding given bytes, and an
// expectation on the exact message and code of a thrown ZException.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/exception.h"
#include "io/memory_stream.h"

namespace kvtest {

// A memory stream holding the bytes, positioned at the start.
struct MemoryOf : ZMemoryStream {
  explicit MemoryOf(const std::string& bytes = {}) {
    Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    Seek(0, 0);
  }
  std::string Contents() { return {reinterpret_cast<const char*>(Data()), static_cast<size_t>(GetSize())}; }
};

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
