// The uninstall store: where the maker's installers note each installed program
// (its uninstaller and folder), read by the installed-software lookup in place of
// the system registry's uninstall entries.
//
// "UninstallStore.xml" in the machine-wide data folder ("Vantrosk" below it), then
// the same file in the user's data folder when that differs:
//
//   <UninstallStore>
//     <Program name="Vantrosk Torvane" UninstallString="/opt/Vantrosk/Torvane/uninstall"/>
//   </UninstallStore>
//
// Each attribute of a Program is one value of its entry.
#pragma once

#include "core/string.h"
#include "io/installed_software.h"

class ZUninstallStoreFile : public ZUninstallStoreReader {
 public:
  bool HasEntry(const ZString& program) override;
  bool ReadValue(const ZString& program, const ZString& valueName, ZString* value) override;

  // The store files in the order they are searched.
  static ZString MachineStorePath();
  static ZString UserStorePath();
};

// Registers the store file reader with the installed-software lookup (start-up).
void RegisterUninstallStoreReader();
