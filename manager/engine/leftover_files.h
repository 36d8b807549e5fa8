// The temporary files that a killed or crashed run left in the folders the manager owns:
// a safe replacement writes "<name>" + ZFile::kTemporaryEnding (or, replacing an entry of
// an open folder, one of ZFile::TemporaryName's) beside the file and renames it over the
// file only when it is whole, so one that is still there at a start, under the user
// folder's lock, is nobody's. A removal that fails is said, and the run ends 1.
//
//   RemoveLeftoverTemporaryFiles(runContext, addonFolders);   // at start, after the folders are known
//
// Pitfalls: only names with those endings (they carry the program's mark: a user's
// "notes.~tmp" or "x.kvnnew" is left) and only plain files, never through a link, each
// removed by its folder's descriptor. The maker's folder around the user's data folder,
// the MD5 cache and the folders given (the addons') are walked, the download folder only
// at its top (what else lies in it is the user's).
// Nothing is removed while another process holds the user folder's lock (a tool's
// offline load writing there, another run over the same HOME).
#pragma once

#include "core/array.h"

struct ZRunContext;

void RemoveLeftoverTemporaryFiles(ZRunContext& runContext, const ZStringArray& folders);
