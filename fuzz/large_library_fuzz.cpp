// The large resource library reader on arbitrary bytes: trailer, definition and
// every file entry read through its stream, each read bounded.
//
// An input whose first byte has bit 7 set is taken apart instead: the low bits are
// the flags, the next two bytes where the file data ends; the rest is file data and
// the stored definition, and the trailer is computed here, so that the fuzzer gets
// past the digest to the definition and the entries.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/exception.h"
#include "data/large_library.h"
#include "io/hash_stream.h"
#include "io/memory_stream.h"

namespace {

std::vector<uint8_t> WithTrailer(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out;
  if (size < 3) return out;
  uint32_t flags = data[0] & 0x7F & ~kLibraryDefinitionCompressed;
  size_t split = size_t(data[1]) | size_t(data[2]) << 8;
  data += 3;
  size -= 3;
  if (split > size) split = size;
  out.assign(data, data + size);
  ZMd5Stream md5;
  md5.Write(data + split, static_cast<int64_t>(size - split));
  md5.Finish();
  uint8_t digest[16];
  md5.GetDigest(digest);
  int64_t definitionSize = static_cast<int64_t>(size - split);
  out.insert(out.end(), digest, digest + 16);
  const uint8_t* d = reinterpret_cast<const uint8_t*>(&definitionSize);
  out.insert(out.end(), d, d + 8);
  const uint8_t* f = reinterpret_cast<const uint8_t*>(&flags);
  out.insert(out.end(), f, f + 4);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> built;
  if (size > 0 && (data[0] & 0x80)) {
    built = WithTrailer(data, size);
    data = built.data();
    size = built.size();
  }
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZLargeResourceLibrary lib;
  try {
    lib.ReadHeader(in);
    lib.ValidatePaths(lib);
  } catch (const ZException&) {
    return 0;
  }
  std::vector<uint8_t> buffer(65536);
  ZTreeIterator it;
  it.Begin(lib);
  while (it.Next()) {
    ZDataItem* item = it.Current();
    if (!SameItemName(item->Name(), ZString("file"))) continue;
    try {
      auto entry = lib.OpenEntry(*item);
      int64_t total = 0;
      for (int64_t n; total < (4 << 20) && (n = entry->Read(buffer.data(), 65536)) > 0;) total += n;
      if (total > entry->GetSize()) std::abort();
    } catch (const ZException&) {
    }
  }
  return 0;
}
