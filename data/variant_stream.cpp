/*
 * Moves variant values and text-encoded bytes between a ZStream and memory, writing through a sink
 * that wraps the stream or through a vector of bytes.
 */
#include "data/variant.h"
#include "io/base64.h"
#include "io/stream.h"

int64_t ZVariant::ReadBuffer(ZStream& stream, bool decompress, bool dollarText, int64_t maxCount) const {
  return ReadBufferTo([&stream](const uint8_t* p, size_t n) { stream.Write(p, static_cast<int64_t>(n)); },
                      decompress, dollarText, maxCount);
}

ZString EncodeStreamAsText(ZStream& stream, bool fromStart, bool withDollar) {
  if (fromStart) stream.Seek(0, 0);
  ZString out;
  if (withDollar) out = ZString::FromLatin1("$");
  // 192 is a multiple of 3, so a full piece becomes 256 characters without '=' padding and joins
  // the next one without a seam.
  uint8_t piece[192];
  for (;;) {
    int64_t n = stream.Read(piece, sizeof piece);
    if (n <= 0) break;
    AppendBase64PlusMinus(out, piece, static_cast<size_t>(n));
  }
  return out;
}

int32_t DecodeTextToStream(ZStream& stream, const ZString& text, bool dollarAware) {
  std::vector<uint8_t> bytes = DecodeTextToBytes(text, dollarAware);
  if (!bytes.empty()) stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  return static_cast<int32_t>(bytes.size());
}
