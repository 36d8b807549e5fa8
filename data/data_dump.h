// A readable dump of a data tree, for looking at data by hand (kvtool xmldump):
// one line per item and attribute, indented by depth, with each value's kind.
//
//   Settings = "" (text)
//     @Version = "3" (int32)
//     Plugin = "x" (text)
#pragma once

#include <string>

#include "data/data_item.h"

// The kind's name: int64, int32, int16, int8, float, double, text or buffer.
const char* VariantKindName(ZVariant::Kind kind);
// UTF-8 text; control characters in values are shown as \n, \t or \xNN.
std::string DumpDataTree(const ZDataItem& root);
