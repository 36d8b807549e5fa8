// The temporary files that a killed or crashed run left in the folders the manager owns:
// a safe replacement writes "<name>.~tmp" or "<name>.kvnnew" beside the file and renames
// it over the file only when it is whole, so one that is still there at a start is
// nobody's (the single-instance lock keeps a second manager from starting this far).
//
//   RemoveLeftoverTemporaryFiles(runContext);   // at start, after the folders are known
//
// Pitfalls: only these two endings and only plain files; the user data folder and the
// MD5 cache are walked, the download folder only at its top (what else lies in it is the
// user's). A tool's offline load holds the user data folder's lock while it writes: then
// that folder is left as it is.
#pragma once

struct ZRunContext;

void RemoveLeftoverTemporaryFiles(ZRunContext& runContext);
