/*
 * Keeps a byte block whose allocated size may exceed the stream's size, and moves one position
 * through it for both reading and writing. Writes and SetSize enlarge the block when needed; reads
 * and seeks stay within the stream's size, so spare capacity is not handed out as data.
 */
#include "io/memory_stream.h"

#include <algorithm>
#include <cstring>

namespace {

// The next power of two at or above n; sizes below 3 stay as they are.
int64_t GrownCapacity(int64_t n) {
  // For 0 the loop below would answer 1; the early return keeps it 0.
  if (n < 3) return n;
  int64_t c = 1;
  while (c < n) c <<= 1;
  return c;
}

}  // namespace

// The first write into an empty block allocates exactly what it needs, later growth rounds up: 5
// bytes give a capacity of 5, one more byte makes it 8.
void ZMemoryStream::Write(const void* bytes, int64_t count) {
  if (count < 0) ZException::Throw("Trying to write a block of negative size.", zstream_code::kMisuse);
  if (count == 0) return;
  // A write in the middle still needs the whole size: 2 bytes at position 3 of 10 attached bytes
  // need 10, so the copy keeps the tail.
  int64_t needed = std::max(size_, position_ + count);
  // Attached memory is only read: the block takes a copy of its own before any write.
  if (needed > block_.size || block_.attached)
    block_.Resize(block_.size == 0 ? needed : std::max(GrownCapacity(needed), block_.size));
  std::memcpy(block_.data + position_, bytes, static_cast<size_t>(count));
  position_ += count;
  if (position_ > size_) size_ = position_;
}

int64_t ZMemoryStream::Read(void* buffer, int64_t count) {
  if (count < 0) ZException::Throw("Trying to read a block of negative size.", zstream_code::kMisuse);
  count = std::min(count, size_ - position_);
  if (count < 1) return 0;
  std::memcpy(buffer, block_.data + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

// Answers 0 for a finished line, 1 when the buffer filled first and 2 at the end. With capacity 4,
// "abcdef" and a line feed come as "abc" (1), "def" (1) and an empty rest (0).
int32_t ZMemoryStream::ReadLineRaw(char* buffer, int64_t capacity) {
  if (capacity < 0) ZException::Throw("Trying to read a string of negative size.", zstream_code::kMisuse);
  if (capacity == 0) return 0;
  if (position_ >= size_) {
    buffer[0] = 0;
    return 2;
  }
  if (capacity == 1) {
    buffer[0] = 0;
    return 1;
  }
  int64_t stored = 0;
  while (position_ < size_) {
    uint8_t b = block_.data[position_++];
    // Carriage returns are dropped wherever they stand and take no room in the buffer.
    if (b == 13) continue;
    if (b == 10) break;
    buffer[stored++] = static_cast<char>(b);
    if (stored == capacity - 1) {
      buffer[stored] = 0;
      return 1;
    }
  }
  buffer[stored] = 0;
  return 0;
}

void ZMemoryStream::Seek(int64_t offset, int32_t origin) {
  position_ = ClampedSeekTarget(offset, origin, position_, size_);
}

void ZMemoryStream::Attach(const void* data, int64_t size) {
  if (size < 0) ZException::Throw("Trying to read a block of negative size.", zstream_code::kMisuse);
  block_.Attach(const_cast<void*>(data), size);
  size_ = size;
  position_ = 0;
}

void ZMemoryStream::Clear() {
  block_.Free(false);
  size_ = 0;
  position_ = 0;
}

// The block is not made smaller here: with a capacity of 8, size 5 keeps the 8 and size 9 makes it
// 16. A position beyond the new size is pulled back to it.
void ZMemoryStream::SetSize(int64_t size) {
  if (size < 0) ZException::Throw("Trying to write a block of negative size.", zstream_code::kMisuse);
  if (size != block_.size) {
    int64_t capacity = block_.size == 0 ? size : std::max(GrownCapacity(size), block_.size);
    if (capacity > block_.size) block_.Resize(capacity);
  }
  size_ = size;
  position_ = std::min(position_, size);
}
