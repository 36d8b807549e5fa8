#include "io/hex_stream.h"

#include <algorithm>

#include "core/number_text.h"

ZStream& ZHexStream::Source() {
  if (!source_) ZException::Throw("Hex stream has no source.", zstream_code::kNotSetUp);
  return *source_;
}

void ZHexStream::Write(const void* bytes, int64_t count) {
  auto* p = static_cast<const uint8_t*>(bytes);
  char text[256];
  while (count > 0) {
    int64_t piece = std::min<int64_t>(count, 128);
    for (int64_t i = 0; i < piece; ++i) {
      text[2 * i] = kHexDigits[p[i] >> 4];
      text[2 * i + 1] = kHexDigits[p[i] & 15];
    }
    Source().Write(text, 2 * piece);
    p += piece;
    count -= piece;
  }
}

int64_t ZHexStream::Read(void* buffer, int64_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  char text[256];
  int64_t total = 0;
  while (count > 0) {
    int64_t piece = std::min<int64_t>(count, 128);
    int64_t chars = Source().Read(text, 2 * piece);
    int64_t got = chars > 0 ? chars / 2 : 0;
    for (int64_t i = 0; i < got; ++i)
      out[total + i] =
          static_cast<uint8_t>(HexDigitValue(static_cast<unsigned char>(text[2 * i])) * 16 +
                               HexDigitValue(static_cast<unsigned char>(text[2 * i + 1])));
    total += got;
    count -= got;
    if (got < piece) break;
  }
  return total;
}
