// The home, data and machine-wide folders of a fuzz target in a scratch place
// (removed when the run ends), for targets whose code may reach the standard
// folders (a font that sends the loader to the system font scan, say): nothing goes
// to the machine's or the user's folders, also as root.
#pragma once

#include <cstdlib>
#include <string>

#include "data/standard_folders.h"
#include "platform/temp_folder.h"

inline const std::string& UseScratchFolders(const char* prefix) {
  static const kvplatform::TempFolder scratch(prefix);
  static const bool set = [] {
    if (!scratch.ok()) std::abort();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "KIVERNO_MACHINE_ROOT"})
      setenv(name, scratch.path().c_str(), 1);
    ResetStandardFoldersForTesting();
    return true;
  }();
  (void)set;
  return scratch.path();
}
