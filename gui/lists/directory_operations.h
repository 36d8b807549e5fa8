// The rules behind the directory tree's folder buttons, apart from the dialogs that
// ask for the names: which names a folder may take, where a typed "create" name
// lands, and which folders the user may rename or delete.
//
//   ZString target;
//   if (!MakeCreatePath(parent, typed, target)) ShowError(InvalidDirectoryNameMessage(typed));
//
// Pitfalls:
//  - Names come from the user: a created path is built from pieces that each pass
//    IsValidDirectoryName, so it always stays below the parent folder.
#pragma once

#include "core/string.h"

// The name as the folder buttons use it: characters up to code 32 trimmed at both ends.
ZString TrimDirectoryName(const ZString& typed);
// Not empty, not "." or "..", no trailing full stop, no control character and none
// of the nine characters Windows reserves (kept so folders travel between systems).
bool IsValidDirectoryName(const ZString& name);
// "\"{0}\" is not a valid directory name." with the trimmed name.
ZString InvalidDirectoryNameMessage(const ZString& name);
// The folder a typed create name asks for below parent: the trimmed name split at
// "/", every piece valid, nested levels kept. False when a piece is not.
bool MakeCreatePath(const ZString& parent, const ZString& typed, ZString& path);
// Folders that are never renamed or deleted whatever tree shows them: "/", the mount
// points, the home folder and the desktop, documents and downloads folders.
bool IsProtectedDirectoryPath(const ZString& path);
// The order of folder names and favourite paths: runs of digits compare by value
// wherever they stand ("b9" before "b10"), letters with case and accents folded;
// texts equal so far fall back to the natural compare of core/compare.h.
int32_t CompareDirectoryNames(const ZString& a, const ZString& b);
// The delete question, with the folder name escaped for the markup.
ZString DeleteDirectoryQuestion(const ZString& name);
