// Small checks of the installation engine that hold no state and need none of its
// thread: the server address forced to HTTPS, where a cached MD5 list lives, path
// and folder comparisons, the plug-in folder checks, and the test that a
// downloaded list is not an XML document.
//
// Pitfalls:
//  - Paths compare exactly (the file system is case-sensitive), after being made
//    absolute with "/" separators and no trailing "/".
//  - GetMd5ListPath is the only way to a cached MD5 list: it refuses names that
//    would leave the cache.
#pragma once

#include "core/string.h"

struct ZRunContext;

class ZStream;

// Drops any scheme up to and including "://" and puts "https://" in front.
ZString ForceHttpsUrl(ZString address);

// The trusted copy of an MD5 list in the cache below the shared data folder
// (the run's productDataFolder/MD5/Packages or .../Addons). Throws "Invalid path of an MD5
// list: " + name for an empty or unsafe name.
ZString GetMd5ListPath(ZRunContext& runContext, bool isPackage, ZString name);

// True when the two paths name the same place; an empty path equals only an empty one.
bool PathsEqual(const ZString& a, const ZString& b);

// PathsEqual, else (both folders existing) whether a marker file made in one shows
// up in the other, as it does for a folder and a link to it.
bool AreSameFolders(ZRunContext& runContext, const ZString& a, const ZString& b);

// A plain file name: not empty, not ".", a safe relative path without any separator.
bool IsNormalizedRelativePath(const ZString& name);

// Whether the folder may receive plug-ins; the reason goes to message when not
// (message may be null).
bool ValidatePluginFolder(const ZString& folder, ZString* message);

// Whether the top folder the path lies on (the mount point, such as "/media")
// exists; else "The drive {0} is not available." with that folder.
bool CheckDriveAvailable(const ZString& folder, ZString* message);

// True when a file can be created and deleted in the folder, or the folder does
// not exist. Logs the outcome.
bool TestFolderWriteAccess(ZRunContext& runContext, const ZString& folder);

// True when the stream's data does not look like an XML document (an HTML page, an
// empty or tiny body). Reads from position 0 and leaves the stream at 0.
bool LooksLikeHtml(ZStream& stream);
