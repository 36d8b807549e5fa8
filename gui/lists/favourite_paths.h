// The user's favourite folders, kept in "FavouritePaths.xml" in the user data folder
// (a "FavouritePaths" root with one "Path" sub-item per folder, in the order added).
// The directory tree's favourites menu lists them; these functions read and change
// the file. Paths compare exactly.
//
// Pitfalls:
//  - A file that exists but cannot be read is never replaced: adding then throws
//    rather than start a new file over the user's list.
#pragma once

#include <cstdint>

#include "core/array.h"
#include "core/string.h"

class ZDataItem;

inline constexpr const char* kFavouritePathsFileName = "FavouritePaths.xml";
// The command values of the menu, past any favourite's index.
inline constexpr int32_t kFavouriteAddValue = 10000;
inline constexpr int32_t kFavouriteRemoveValue = 10001;

ZString FavouritePathsFile();
inline constexpr int64_t kMaxFavouritesSize = 64 * 1024;
inline constexpr int64_t kMaxFavouritesInflated = 1024 * 1024;
// The "Path" values of a loaded favourites tree, in the menu's order.
void FavouritePathsFromTree(const ZDataItem& tree, ZStringArray& paths);
// The favourites for the menu, sorted by the natural order; empty when the file is
// missing or unreadable.
void ReadFavouritePaths(ZStringArray& paths);
// False when the folder is among `shown` (the last menu's paths); throws a
// ZException when the file cannot be read or written.
bool AddFavouritePath(const ZString& folder, const ZStringArray& shown);
// False when no entry equals the folder; throws a ZException when the file cannot be
// read or written. Removes one entry.
bool RemoveFavouritePath(const ZString& folder);

ZString FavouriteAlreadyPresentMessage(const ZString& folder);
ZString FavouriteNotPresentMessage(const ZString& folder);
ZString FavouriteMissingQuestion(const ZString& folder);
