// Text codecs on arbitrary bytes: the first byte picks the codec, the rest is decoded
// as a block and read line by line through a small buffered reader. UTF-8 text that
// has been through the codec once (lone surrogates gone) must round-trip unchanged.
#include <cstdint>
#include <cstdlib>

#include "io/memory_stream.h"
#include "text/buffered_io.h"
#include "text/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int pick = data[0] % (3 + kCodePageCount);
  const ZTextCodec& codec = pick == 0   ? AsciiCodec()
                            : pick == 1 ? Utf8Codec()
                            : pick == 2 ? Utf16Codec()
                                        : CodePageCodec(pick - 3);
  const uint8_t* bytes = data + 1;
  const int64_t n = static_cast<int64_t>(size - 1);

  ZString text = codec.Decode(bytes, n);
  std::vector<uint8_t> encoded = codec.Encode(text, true);
  if (&codec == &Utf8Codec()) {
    ZString once = Utf8Codec().Decode(encoded);
    if (Utf8Codec().Decode(Utf8Codec().Encode(once, false)) != once) std::abort();
  }

  ZMemoryStream stream;
  stream.Attach(bytes, n);
  try {
    codec.ReadHeader(stream);
  } catch (const ZException&) {
    stream.Seek(0, 0);
  }
  ZBufferedReader reader(stream, 7);
  ZString line;
  int64_t lines = 0;
  while (codec.ReadLine(reader, line))
    if (++lines > n + 1) std::abort();  // every line consumes at least one byte

  stream.Seek(0, 0);
  ZString all;
  stream.ReadAllTextUtf8(all, true);
  return 0;
}
