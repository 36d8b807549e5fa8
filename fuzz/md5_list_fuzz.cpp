// MD5 lists as the server could send them: parsing never throws, a valid list has a
// positive size and at least one digest, and every digest is trimmed and not empty.
#include <cstdint>
#include <cstdlib>

#include "io/memory_stream.h"
#include "manager/engine/md5_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZStringArray digests;
  int64_t total = 0;
  const bool valid = ParseMd5List(in, digests, total);
  if (valid && (total <= 0 || digests.IsEmpty())) std::abort();
  for (const ZString& d : digests) {
    if (d.IsEmpty() || d[0] <= 32 || d[d.Length() - 1] <= 32) std::abort();
  }
  (void)CoversSize(digests, total);
  return 0;
}
