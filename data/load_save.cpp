#include "data/load_save.h"

#include <vector>

#include "core/exception.h"
#include "data/variant.h"
#include "data/zbx.h"
#include "data/zbx_p.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "io/stream.h"

namespace {

// Inflates the whole stream into memory, bounded; false when it is not zlib data.
bool InflateAll(ZStream& stream, int64_t limit, ZMemoryStream& out) {
  zbx_internal::Inflater inflater(stream, limit);
  std::vector<uint8_t> buffer(65536);
  try {
    for (;;) {
      int64_t n = inflater.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n > 0) out.Write(buffer.data(), n);
      if (n < static_cast<int64_t>(buffer.size())) break;
    }
  } catch (const ZException&) {
    if (inflater.LimitExceeded()) throw;
    return false;
  }
  out.Seek(0, ZStream::kFromStart);
  return true;
}

void LoadXmlBounded(ZDataItem& item, ZStream& stream, int64_t limit, int64_t position) {
  if (limit < 0) {
    item.LoadXml(stream);
    return;
  }
  ZMemoryStream inflated;
  if (InflateAll(stream, limit, inflated)) {
    try {
      item.ReadXml(inflated, false);
      return;
    } catch (const ZException&) {
    }
  }
  stream.Seek(position, ZStream::kFromStart);
  item.ReadXml(stream, false);
}

}  // namespace

void Load(ZDataItem& item, ZStream& stream, int64_t inflateLimit) {
  int64_t position = zbx_internal::PositionOrZero(stream);

  // Compressed, then plain ZBX. An error after the magic is kept: that data was
  // ZBX, so no other form can read it.
  bool zbxSeen = false;
  ZException zbxError(ZString(), ZString(), 0);
  bool exceeded = false;
  try {
    zbx_internal::Inflater inflater(stream, inflateLimit);
    try {
      zbx_internal::ReadZbxNoting(item, inflater, &zbxSeen);
      return;
    } catch (const ZException& e) {
      exceeded = inflater.LimitExceeded();
      if (zbxSeen) zbxError = e;
      throw;
    }
  } catch (const ZException&) {
    if (exceeded) throw;
  }
  if (!zbxSeen) {
    stream.Seek(position, ZStream::kFromStart);
    try {
      zbx_internal::ReadZbxNoting(item, stream, &zbxSeen);
      return;
    } catch (const ZException& e) {
      if (zbxSeen) zbxError = e;
    }
  }
  if (zbxSeen) {
    item.Clear();
    throw zbxError;
  }

  stream.Seek(position, ZStream::kFromStart);
  try {
    LoadXmlBounded(item, stream, inflateLimit, position);
    return;
  } catch (const ZException& e) {
    if (e.message == ZString("Decompressed data exceeds the allowed size.")) throw;
    stream.Seek(position, ZStream::kFromStart);
    uint8_t first = 0;
    if (stream.Read(&first, 1) != 1) ThrowReadError();
    if (first == '<') {
      item.Clear();
      throw;
    }
    if (first != '$') {
      item.Clear();
      return;
    }
  }

  ZString line;
  stream.ReadLineOrThrow(line, false);
  ZMemoryStream decoded;
  DecodeTextToStream(decoded, line, false);
  decoded.Seek(0, ZStream::kFromStart);
  Load(item, decoded, inflateLimit);
}

void SaveToFile(const ZDataItem& item, const ZString& path, bool compress) {
  ZMemoryStream memory;
  if (DisableZBX.load(std::memory_order_relaxed))
    item.WriteXml(memory, compress, false);
  else
    WriteZbx(item, memory, compress);
  memory.Seek(0, ZStream::kFromStart);
  ZFile::SaveStreamSafely(path, memory);
}

void SaveXmlToFile(const ZDataItem& item, const ZString& path, bool compress) {
  ZMemoryStream memory;
  item.WriteXml(memory, compress, false);
  memory.Seek(0, ZStream::kFromStart);
  ZFile::SaveStreamSafely(path, memory);
}

ZString ToText(const ZDataItem& item) {
  ZMemoryStream memory;
  WriteZbx(item, memory, true);
  return EncodeStreamAsText(memory, true, true);
}
