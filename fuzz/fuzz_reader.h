// The input reader of the fuzz targets that decode a run of operations from their
// bytes: past the end every byte reads as 0, so any input is a whole run.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

struct ZFuzzReader {
  const uint8_t* p;
  size_t n;
  bool More() const { return n > 0; }
  uint8_t Byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  // Four bytes, most significant first.
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return int32_t(v);
  }
  // A product held to the 32-bit range, so that scaled extremes stay extremes.
  static int32_t Clamped(int64_t v) { return int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v); }
};
