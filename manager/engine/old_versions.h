// Earlier major versions that came with installers of their own: the package
// database's "uninstall" entries name them. Interactively the user is asked and their
// uninstallers run; a silent run removes the ones below an "Audio Plugins" folder,
// clears their shared data and records the others in "OldInstallationsCleanedUp.xml"
// (shared data folder) so that later silent runs leave them alone.
//
//   bool repair = false;
//   if (CleanUpOldMajorVersions(model, toNote, repair)) return;   // the user declined
//   ... the package run ...
//   if (ExitCode == 0) NoteOldInstallationsCleaned(runContext, toNote);
//
// Pitfalls:
//  - Every file-system failure is ignored or logged; only the question is shown.
//  - The user's presets among the old shared data are kept: they move into the
//    "PRESETBACKUP" folder there instead of being deleted.
#pragma once

#include "core/array.h"
#include "core/string.h"

struct ZRunContext;

class ZManagerModel;

// repair in: the font caches are deleted; out: true when earlier installations were
// found. True when the user declined (the caller changes nothing).
bool CleanUpOldMajorVersions(ZManagerModel& model, ZStringArray& oldInstallationsToNote, bool& repair);
void CleanUpOldSharedDataFolder();
// Adds the names to the file and empties the list; failures are logged.
void NoteOldInstallationsCleaned(ZRunContext& runContext, ZStringArray& oldInstallationsToNote);
