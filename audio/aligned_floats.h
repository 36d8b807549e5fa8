// A growable 32-byte-aligned float array for the spectral tools: the vector kernels
// run on whole registers, and a frame buffer keeps its contents when it grows.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

class ZAlignedFloats {
 public:
  ZAlignedFloats() = default;
  ZAlignedFloats(const ZAlignedFloats&) = delete;
  ZAlignedFloats& operator=(const ZAlignedFloats&) = delete;
  ~ZAlignedFloats() { std::free(items_); }

  // Count n; capacity grows to the next power of two, keeping the first values.
  void SetCount(int32_t n) {
    if (n < 0) n = 0;
    if (n > capacity_) {
      int32_t c = 1;
      while (c < n) c *= 2;
      void* p = std::aligned_alloc(32, (sizeof(float) * size_t(c) + 31) & ~size_t(31));
      if (!p) throw std::bad_alloc();
      if (items_) std::memcpy(p, items_, sizeof(float) * size_t(count_));
      std::free(items_);
      items_ = static_cast<float*>(p);
      capacity_ = c;
    }
    count_ = n;
  }
  void Zero() {
    if (count_ > 0) std::memset(items_, 0, sizeof(float) * size_t(count_));
  }

  float* Data() { return items_; }
  const float* Data() const { return items_; }
  float& operator[](int32_t i) { return items_[i]; }
  float operator[](int32_t i) const { return items_[i]; }
  int32_t Count() const { return count_; }
  int32_t Capacity() const { return capacity_; }

 private:
  float* items_ = nullptr;
  int32_t capacity_ = 0;
  int32_t count_ = 0;
};
