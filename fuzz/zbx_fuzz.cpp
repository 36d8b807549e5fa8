// The ZBX reader on arbitrary bytes, plain and through the zlib attempt. A tree that
// loads must write back as ZBX that reads back with the same shape.
#include <cstdint>
#include <cstdlib>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/zbx.h"
#include "io/memory_stream.h"

namespace {

// Names may change on the way (bytes are read as ISO 8859-1, written as UTF-8);
// the shape and the value kinds may not.
bool SameShape(const ZDataItem& a, const ZDataItem& b) {
  if (a.SubItemCount() != b.SubItemCount() || a.Attributes().Count() != b.Attributes().Count()) return false;
  if (a.Value().IsEmpty() != b.Value().IsEmpty()) return false;
  for (ZDataItem *x = a.FirstSubItem(), *y = b.FirstSubItem(); x != nullptr; x = x->Next(), y = y->Next())
    if (!SameShape(*x, *y)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZDataItem item;
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  try {
    LoadZbx(item, in, 16 << 20);
  } catch (const ZException&) {
    return 0;
  }
  ZMemoryStream out;
  WriteZbx(item, out, false);
  out.Seek(0, 0);
  ZDataItem back;
  try {
    ReadZbx(back, out);
  } catch (const ZException&) {
    std::abort();  // the writer produced data the reader refuses
  }
  if (!SameShape(item, back)) std::abort();
  return 0;
}
