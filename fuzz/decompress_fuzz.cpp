// The three decompressors on arbitrary bytes, with the output bounded as for outside
// data: the first byte picks zlib, Zstandard or bzip2 (and scrambling).
#include <cstdint>
#include <vector>

#include "io/compressed_stream.h"
#include "io/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  ZMemoryStream source;
  source.Attach(data + 1, static_cast<int64_t>(size - 1));
  ZDeflateStream zlib;
  ZZstdStream zstd;
  ZBzip2Stream bzip2;
  ZCompressedStreamBase* s;
  switch (data[0] % 4) {
    case 0:
      zlib.Attach(&source, false, 0);
      s = &zlib;
      break;
    case 1:
      zstd.Attach(&source, false, 0);
      s = &zstd;
      break;
    case 2:
      zstd.Attach(&source, false, 0);
      zstd.SetScramble(true);
      s = &zstd;
      break;
    default:
      bzip2.Attach(&source, false, 0);
      s = &bzip2;
      break;
  }
  s->SetOutputLimit(8 << 20);
  std::vector<uint8_t> out(4093);
  try {
    while (s->Read(out.data(), static_cast<int64_t>(out.size())) > 0) {
    }
    s->Seek(0, 0);
    s->Read(out.data(), 1);
  } catch (const ZException&) {
  }
  return 0;
}
