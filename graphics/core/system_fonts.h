// The system font list (every TrueType and OpenType file of the font folders) and
// the two caches that let a run find its fonts without scanning.
//
//   ZFontDescriptor d;
//   GetSystemFontDescriptor(ZString("DejaVu Sans"), true, false, true, d);  // font.h
//
// Folders: the global data folder's "Fonts" and kvplatform::SystemFontFolders().
// Caches: "SystemFonts11all.cache" (each scanned file's names, and the folders as they
// were) and "SystemFonts11.cache" (request key -> file) in the user cache folder. The
// system's folders are read from fontconfig's caches where those are current.
//
// Pitfalls:
//  - The list and the scanned flag take no lock: scan and look up on one thread.
//  - A cached answer is trusted as it stands; ZFont::SelectSystemFont drops one whose
//    file is gone (DropMissingFontAnswer) and asks again.
#pragma once

#include "core/array.h"
#include "core/string.h"
#include "graphics/core/font.h"

// The scanned descriptors, sorted by face name (case and accents ignored), then
// plain before italic, then plain before bold.
ZPtrArray<ZFontDescriptor>& SystemFontList();

// The cache key of a request: the name without blanks and without anything but
// ASCII letters and digits, then "B"/"0" and "I"/"0".
ZString SystemFontRequestKey(const ZString& name, bool bold, bool italic);

class ZSystemFontList {
 public:
  static void Sort();
};

class ZSystemFontCache {
 public:
  static void Remember(const ZString& cachePath, const ZString& key, const ZString& path);
  // Drops the key from memory and from the cache file.
  static void Forget(const ZString& cachePath, const ZString& key);
};

// Forgets the cached answer of the request and the scanned list, so that the next
// lookup scans the folders again.
void DropMissingFontAnswer(const ZString& name, bool bold, bool italic);

namespace kv::graphics_internal {
// How many scans ran since the process started (tests).
int32_t SystemFontScanCount();
// How many folders the scans listed (fontconfig's caches and this user's own read
// instead are not counted; tests).
int32_t SystemFontFoldersListed();
}  // namespace kv::graphics_internal
