// The forms in which the system loads and saves a data tree: Load reads any of
// them (compressed ZBX, plain ZBX, compressed XML, plain XML, or a '$' line holding
// the base64 of one of those); the savers produce the whole document in memory and
// then replace the file safely.
//
//   Load(tree, stream);                       // whatever form the file is in
//   SaveToFile(tree, path, true);             // compressed ZBX (XML while g_disableZbx)
//
// Pitfalls:
//  - A stream that is none of the forms and does not begin with '$' loads as an
//    empty item without an error (a line of plain words, for instance). Data that
//    is recognisably ZBX (its magic), XML (a leading '<', after a byte-order mark
//    and blanks, plain or compressed) or a zlib stream cut short, but damaged,
//    fails with the reader's error instead, and the item is left empty.
//  - Only ZException moves Load on to the next form; other exceptions pass at once.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "data/data_item.h"

class ZStream;

// With a limit of 0 or more, compressed forms that inflate to more than that many
// bytes throw "Decompressed data exceeds the allowed size." (256); below 0, no limit.
void Load(ZDataItem& item, ZStream& stream, int64_t inflateLimit = kMaxInflatedTree);
// Only the tree forms: ZBX or XML, plain or compressed, each with its mark (the
// ZBX magic, markup first). False, with the item empty, for data that is neither;
// a damaged tree of either form throws as Load does.
bool LoadTree(ZDataItem& item, ZStream& stream, int64_t inflateLimit = kMaxInflatedTree);
// ZBX, or XML while g_disableZbx is on.
void SaveToFile(const ZDataItem& item, const ZString& path, bool compress);
void SaveXmlToFile(const ZDataItem& item, const ZString& path, bool compress);
// '$' and the base64 of the compressed ZBX (compressed XML while g_disableZbx is on).
ZString ToText(const ZDataItem& item);
