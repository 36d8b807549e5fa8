// Private to the large resource library: what reading and packing share.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "data/data_item.h"

class ZStream;

namespace kv::data_internal {

inline const ZHashedString kPath("path");
inline const ZHashedString kSrcPath("srcpath");
inline const ZHashedString kFileStart("filestart");
inline const ZHashedString kFileSize("filesize");

bool IsNamed(const ZDataItem& item, const char* name);
// Entry paths may use "\" as a separator; the file system takes "/".
ZString Slashed(const ZString& path);
// Copies in 64 KiB reads until a short read; returns the count.
int64_t CopyAll(ZStream& from, ZStream& to);

}  // namespace kv::data_internal
