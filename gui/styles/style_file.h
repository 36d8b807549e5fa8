// Writing style files: a definition tree and named resources packed into the
// resource library form a style file is read from.
//
//   WriteStyleFile(definition, {{ZString("bitmapyes"), tgaBytes}}, out);
//   PackStyleFolder("/src/Onyx", out);   // "definition.xml" plus every other file
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/string.h"

class ZDataItem;
class ZStream;

using ZStyleResources = std::vector<std::pair<ZString, std::string>>;

// The definition is copied; its "resources" list is made from the resources.
void WriteStyleFile(const ZDataItem& definition, const ZStyleResources& resources, ZStream& out);
// The folder's "definition.xml" (XML) is the definition; each other file is a
// resource named by its file name without extension. Sub-folders are not read.
void PackStyleFolder(const std::string& folder, ZStream& out);
