// What every image reader's fuzz target checks: a bitmap that loads is whole (every
// pixel can be read, the form matches the reader's rule), and bad input fails with
// one of the reader's own messages, never another exception. The pixel limit is
// lowered so that a header cannot ask for more than 16 MiB of pixels.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/image_files.h"
#include "io/memory_stream.h"

namespace image_fuzz {

inline void LowerPixelLimit() {
  static zimage::ScopedPixelLimit limit(int64_t(1) << 22);
}

// Reads every pixel: ASan reports what was never allocated.
inline uint32_t Touch(const ZBitmap& b) {
  if (b.Width() < 0 || b.Height() < 0) std::abort();
  if (b.IsEmpty()) return 0;
  if (b.IsCompact() != (b.Pixels() == nullptr)) std::abort();
  uint32_t sum = 0;
  for (int32_t y = 0; y < b.Height(); ++y)
    for (int32_t x = 0; x < b.Width(); ++x) sum += b.ColorAt(x, y).value;
  return sum;
}

// Aborts unless the message is one of `exact` or starts with one of `prefixes`.
inline void ExpectMessage(const ZException& e, const std::vector<std::string>& exact,
                          const std::vector<std::string>& prefixes = {}) {
  const std::string m = e.message.ToUtf8();
  if (m.empty()) std::abort();
  for (const std::string& s : exact)
    if (m == s) return;
  for (const std::string& p : prefixes)
    if (m.compare(0, p.size(), p) == 0) return;
  std::fprintf(stderr, "unexpected message: %s\n", m.c_str());
  std::abort();
}

// Runs read(bitmap, stream) over the bytes with the limit lowered. True when the
// image loaded; false when it failed with one of the accepted messages.
template <class Read>
bool ReadBytes(const uint8_t* data, size_t size, ZBitmap& bitmap, Read read,
               const std::vector<std::string>& exact, const std::vector<std::string>& prefixes = {}) {
  LowerPixelLimit();
  ZMemoryStream in;
  in.Attach(data, int64_t(size));
  try {
    read(bitmap, in);
  } catch (const ZException& e) {
    ExpectMessage(e, exact, prefixes);
    return false;
  }
  Touch(bitmap);
  return true;
}

}  // namespace image_fuzz
