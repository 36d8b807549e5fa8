// A readable dump of a data tree, for looking at data by hand (kvtool load,
// xmldump): one line per item and attribute, indented by depth, with each value's
// kind.
//
//   Settings = "" (text)
//     @Version = "3" (int32)
//     Plugin = "x" (text)
//
// Items deeper than kDumpIndentDepth keep that indentation and show their depth
// instead ("[40] Name = ..."), so that a deep tree cannot make the dump grow with
// the square of its depth.
#pragma once

#include <cstdint>

#include "data/data_item.h"

class ZStream;

constexpr int32_t kDumpIndentDepth = 32;

// The kind's name: int64, int32, int16, int8, float, double, text or buffer.
const char* VariantKindName(ZVariant::Kind kind);
// Writes the dump to out as UTF-8, in pieces as it goes; control characters in
// values are shown as \n, \t or \xNN.
void DumpDataTree(const ZDataItem& root, ZStream& out);
