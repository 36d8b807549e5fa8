// The clean-up of downloaded package files that the current versions no longer
// need: at the end of a run with "Auto clear packages" on, and at the window's
// start. Only other versions' "<package>_<version>.pkgm" files and their ".md5"
// lists go, in the package's folder and in the MD5 cache; the folders, every other
// file in them (the settings of the user data folder, which is the folder of a
// package without one of its own) and every sub-folder stay.
#pragma once

#include "core/string.h"

class ZManagerModel;

// Whether the entry name is a package file or list of the package in a version
// other than current: "<package>_<version>.pkgm" or the same with ".md5".
bool IsOutdatedPackageFile(const ZString& entryName, const ZString& packageName, const ZString& currentVersion);

// Best effort: what cannot be listed or deleted stays, with a log line.
void DeleteOutdatedPackageFiles(ZManagerModel& model);
