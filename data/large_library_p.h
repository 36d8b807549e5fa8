// Private to the large resource library: what reading and packing share.
#pragma once

#include <cstdint>

#include "core/string.h"
#include "data/data_item.h"

class ZStream;

namespace kv::data_internal {

inline const ZHashedKey kPath("path");
inline const ZHashedKey kSrcPath("srcpath");
inline const ZHashedKey kFileStart("filestart");
inline const ZHashedKey kFileSize("filesize");

bool IsNamed(const ZDataItem& item, const char* name);
// Entry paths may use "\" as a separator; the file system takes "/".
ZString Slashed(const ZString& path);
// Copies in 64 KiB reads until a short read; returns the count.
int64_t CopyAll(ZStream& from, ZStream& to);

}  // namespace kv::data_internal
