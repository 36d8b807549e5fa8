// Files that come from outside the program -- a folder's settings, a plug-in's request,
// an import the user names, a list the user keeps -- may be FIFOs, devices or links to
// them, or far larger than their kind ever is. They are read whole through here: opened
// without waiting (for a FIFO's writer, a device's line) and without following a link at
// the end (unless links is kFollowed: the system's certificates are links), taken only
// when they are regular files of at most maxSize bytes, and read no further than that
// even when the file grows meanwhile.
//
//   std::vector<uint8_t> bytes;
//   ReadOutsideFile(path, kMaxSettingsSize, bytes);
//
// Throws "File \"{0}\" could not be opened. ..." (the file stream's message), "\"{0}\" is
// not a file." or "\"{0}\" is larger than {1} bytes."; the caller reports its own message.
#pragma once

#include <cstdint>
#include <vector>

#include "core/string.h"

enum class ZLinks { kRefused, kFollowed };
void ReadOutsideFile(const ZString& path, int64_t maxSize, std::vector<uint8_t>& bytes,
                     ZLinks links = ZLinks::kRefused);
