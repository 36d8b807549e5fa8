// ZBX: the packed form of a data tree. A stream of one-byte commands ('X' element,
// 'A' attribute, 'V' value, '/' end, '~' end of data) after the magic 00 'Z' 'B' 'X',
// with NUL-terminated names and typed little-endian values; optionally the whole of
// it wrapped in a zlib stream.
//
//   WriteZbx(tree, stream, true);    // compressed ZBX (XML while g_disableZbx is on)
//   LoadZbx(tree, stream);           // compressed or plain
//
// Pitfalls:
//  - Integers are written in the smallest width that holds them, so an int64 of 5
//    reads back as an int8 of 5.
//  - Names are written and read as UTF-8 (a name whose bytes are not UTF-8 is read
//    one byte per character); keys are written one byte per character, so only
//    keys within ISO 8859-1 survive unchanged.
//  - ReadZbx and ParseZbx build in place: a failure leaves what was parsed before it.
//    Load (data/load_save.h) is the entry point that never leaves such a tree.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/string.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "text/buffered_io.h"

class ZStream;

// While on, every ZBX write produces XML instead; reading is unaffected.
extern std::atomic<bool> g_disableZbx;

constexpr uint32_t kZbxMagic = 0x58425A00;

// A read-only view of bytes; every access of the parser goes through its checks.
struct ZDataRange {
  const uint8_t* data = nullptr;
  int64_t size = 0;

  // Throws "Data range not available." unless [offset, offset + length) lies inside.
  void Check(int64_t offset, int64_t length) const;
  // The bytes before the first NUL at or after offset; throws "Invalid buffer
  // GetStringLength call." or "Not a terminated string for GetStringLength.".
  int64_t GetStringLength(int64_t offset) const;
};

// --- writing ---------------------------------------------------------------------
void WriteZbx(const ZDataItem& item, ZStream& stream, bool compress);
void WriteZbxItem(const ZDataItem& item, ZBufferedWriter& writer, int32_t depth);
void WriteZbxValue(const ZVariant& value, ZBufferedWriter& writer);
// One byte per character: the code below 256, else the accent table's base letter,
// else the low 8 bits.
void WriteZbxNarrowString(const ZString& text, ZBufferedWriter& writer, bool withTerminator);
void WriteZbxLongString(const ZString& text, ZBufferedWriter& writer);

// --- reading -----------------------------------------------------------------------
// Replaces the item's content with the plain ZBX read from the stream's position.
void ReadZbx(ZDataItem& item, ZStream& stream);
// The same for a stream that may be zlib-compressed. With a limit of 0 or more an
// inflated document longer than that throws "Decompressed data exceeds the
// allowed size." (256); below 0, no limit.
void LoadZbx(ZDataItem& item, ZStream& stream, int64_t inflateLimit = kMaxInflatedTree);
void ParseZbx(ZDataItem& root, const ZDataRange& range, int64_t offset);
// Returns the offset just after the value.
int64_t ReadZbxValue(ZVariant& value, const ZDataRange& range, int64_t offset);
