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

// The first byte after a byte-order mark and blanks (UTF-16 zeros included), or -1.
int FirstMarkupByte(const uint8_t* p, size_t n) {
  size_t i = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
    i = 3;
  else if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)))
    i = 2;
  while (i < n && p[i] <= 32) ++i;
  return i < n ? p[i] : -1;
}

// How far blanks at the start are skipped: data with more blanks first is not XML.
constexpr int64_t kMaxLeadingBlanks = int64_t(1) << 20;
constexpr int kPastLeadingBlanks = -2;

// The stream's first byte after a byte-order mark and blanks, from position; -1 at the
// end, kPastLeadingBlanks when there are more blanks than kMaxLeadingBlanks. The
// position is kept.
int FirstMarkupByteOf(ZStream& stream, int64_t position) {
  uint8_t piece[4096];
  int first = -1;
  int64_t seen = 0;
  for (bool head = true; first < 0; head = false) {
    if (seen > kMaxLeadingBlanks) {
      first = kPastLeadingBlanks;
      break;
    }
    int64_t n = stream.Read(piece, sizeof piece);
    if (n <= 0) break;
    size_t i = 0;
    if (head) {
      // The byte-order mark, as FirstMarkupByte skips it.
      if (n >= 3 && piece[0] == 0xEF && piece[1] == 0xBB && piece[2] == 0xBF)
        i = 3;
      else if (n >= 2 && ((piece[0] == 0xFF && piece[1] == 0xFE) || (piece[0] == 0xFE && piece[1] == 0xFF)))
        i = 2;
    }
    while (i < size_t(n) && piece[i] <= 32) ++i;
    if (i < size_t(n)) first = piece[i];
    seen += n;
    if (n < static_cast<int64_t>(sizeof piece)) break;
  }
  stream.Seek(position, ZStream::kFromStart);
  return first;
}

// Inflates the whole stream into memory, bounded; false when the zlib data is
// damaged or is none (what came out before that stays in out).
bool InflateAll(ZStream& stream, int64_t limit, ZMemoryStream& out, ZException& error) {
  kv::data_internal::Inflater inflater(stream, limit);
  std::vector<uint8_t> buffer(65536);
  try {
    // Byte by byte up to the first markup byte: a cut stream loses the read it
    // fails in, and the start is what tells XML apart.
    for (int64_t i = 0; i < 256 && FirstMarkupByte(out.Data(), static_cast<size_t>(out.GetSize())) < 0; ++i) {
      if (inflater.Read(buffer.data(), 1) != 1) return true;
      out.Write(buffer.data(), 1);
    }
    for (;;) {
      int64_t n = inflater.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
      if (n > 0) out.Write(buffer.data(), n);
      if (n < static_cast<int64_t>(buffer.size())) break;
    }
  } catch (const ZException& e) {
    if (inflater.LimitExceeded()) throw;
    error = e;
    return false;
  }
  return true;
}

// True when the stream, from position, begins with a zlib header. The position is
// kept.
bool StreamHasZlibHeader(ZStream& stream, int64_t position) {
  uint8_t h[2];
  bool header = stream.Read(h, 2) == 2 && (h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7 && (h[1] & 0x20) == 0 &&
                (h[0] << 8 | h[1]) % 31 == 0;
  stream.Seek(position, ZStream::kFromStart);
  return header;
}

// Compressed, then plain XML. xmlSeen tells that the data was XML, so that its
// error is the document's and no other form can read it.
void LoadXmlForms(ZDataItem& item, ZStream& stream, int64_t limit, int64_t position, bool& xmlSeen) {
  ZMemoryStream inflated;
  ZException inflateError(ZString(), ZString(), 0);
  bool whole = InflateAll(stream, limit, inflated, inflateError);
  // A zlib stream that is sound as far as it goes but ends early is a cut
  // compressed document, even when it was cut before its first byte came out.
  if (!whole && inflateError.code == zstream_code::kMisuse) {
    stream.Seek(position, ZStream::kFromStart);
    if (StreamHasZlibHeader(stream, position)) {
      xmlSeen = true;
      throw inflateError;
    }
  }
  if (FirstMarkupByte(inflated.Data(), static_cast<size_t>(inflated.GetSize())) == '<') {
    xmlSeen = true;
    if (!whole) throw inflateError;
    inflated.Seek(0, ZStream::kFromStart);
    item.ReadXml(inflated, false);
    return;
  }
  stream.Seek(position, ZStream::kFromStart);
  // Markup first: such data that fails to read is a damaged document, not some other form.
  const int first = FirstMarkupByteOf(stream, position);
  xmlSeen = first == '<';
  if (first == kPastLeadingBlanks) ThrowReadError();
  item.ReadXml(stream, false);
}

// ZBX (compressed, then plain), then XML (compressed, then plain). True when one
// of them read the data; `marked` then tells whether the data bore that form's
// mark (the ZBX magic, markup first). An error after a form's mark is thrown: no
// other form can read that data.
bool LoadTreeForms(ZDataItem& item, ZStream& stream, int64_t inflateLimit, int64_t position, bool& marked) {
  bool zbxSeen = false;
  ZException zbxError(ZString(), ZString(), 0);
  bool exceeded = false;
  try {
    kv::data_internal::Inflater inflater(stream, inflateLimit);
    try {
      kv::data_internal::ReadZbxNoting(item, inflater, &zbxSeen);
      marked = true;
      return true;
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
      kv::data_internal::ReadZbxNoting(item, stream, &zbxSeen);
      marked = true;
      return true;
    } catch (const ZException& e) {
      if (zbxSeen) zbxError = e;
    }
  }
  if (zbxSeen) {
    item.Clear();
    throw zbxError;
  }

  stream.Seek(position, ZStream::kFromStart);
  bool xmlSeen = false;
  try {
    LoadXmlForms(item, stream, inflateLimit, position, xmlSeen);
    marked = xmlSeen;
    return true;
  } catch (const ZException& e) {
    if (e.message == ZString("Decompressed data exceeds the allowed size.")) throw;
    if (xmlSeen) {
      item.Clear();
      throw;
    }
  }
  return false;
}

}  // namespace

bool LoadTree(ZDataItem& item, ZStream& stream, int64_t inflateLimit) {
  int64_t position = kv::data_internal::PositionOrZero(stream);
  bool marked = false;
  if (LoadTreeForms(item, stream, inflateLimit, position, marked) && marked) return true;
  item.Clear();
  return false;
}

void Load(ZDataItem& item, ZStream& stream, int64_t inflateLimit) {
  int64_t position = kv::data_internal::PositionOrZero(stream);
  bool marked = false;
  if (LoadTreeForms(item, stream, inflateLimit, position, marked)) return;
  stream.Seek(position, ZStream::kFromStart);
  uint8_t first = 0;
  if (stream.Read(&first, 1) != 1) ThrowReadError();
  if (first != '$') {
    item.Clear();
    return;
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
  if (g_disableZbx.load(std::memory_order_relaxed))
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

void ZDataItem::Load(ZStream& stream) {
  ::Load(*this, stream);
}

void ZDataItem::SaveToFile(const ZString& path, bool compress) const {
  ::SaveToFile(*this, path, compress);
}

void ZDataItem::SaveXmlToFile(const ZString& path, bool compress) const {
  ::SaveXmlToFile(*this, path, compress);
}

ZString ZDataItem::ToText() const {
  return ::ToText(*this);
}
