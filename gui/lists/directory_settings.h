// The per-folder settings file ".dirsettings" that a decorated directory tree reads
// when it lists a folder: the caption's standard font and whether the folder sorts
// after its plain siblings. Nothing in the program writes it.
//
//   ZDirectorySettings s;
//   ReadDirectorySettings(folder, s);       // s keeps -1 where the file says nothing
//
// Pitfalls:
//  - The file is outside input: it is held to kMaxDirectorySettingsSize bytes and its
//    inflated tree to kMaxDirectorySettingsInflated; a larger, damaged or unreadable
//    file leaves the defaults, silently.
#pragma once

#include <cstdint>

#include "core/string.h"

class ZDataItem;

inline constexpr const char* kDirectorySettingsFileName = ".dirsettings";
inline constexpr int64_t kMaxDirectorySettingsSize = 64 * 1024;
inline constexpr int64_t kMaxDirectorySettingsInflated = 1024 * 1024;

struct ZDirectorySettings {
  int32_t fontIndex = -1;  // -1: the caption's default font
  int32_t priority = -1;   // -1: the listing's value
};

// Applies the attributes of a loaded settings tree.
void ApplyDirectorySettings(const ZDataItem& tree, ZDirectorySettings& settings);
// Reads the folder's settings file into settings; false when there is none or it
// could not be read (settings then stay as they were).
bool ReadDirectorySettings(const ZString& folder, ZDirectorySettings& settings);
// Loads a small stored tree file (any tree form) with the size and inflate bounds
// above; false, the tree empty, when it is missing, too big or broken.
bool LoadBoundedTreeFile(const ZString& path, ZDataItem& tree, int64_t maxSize, int64_t maxInflated);
// The same over bytes in memory.
bool LoadBoundedTreeBytes(const uint8_t* data, int64_t size, ZDataItem& tree, int64_t maxSize, int64_t maxInflated);
