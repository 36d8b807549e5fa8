// The installed-software lookup: where one of the maker's programs is
// installed, found through its entry in the uninstall store, else in the
// programs folder. A folder counts only when it holds "setup.state".
//
// The store (a data tree file the installer side writes in the machine-wide or
// user data folder) is read by the data layer, which registers a reader here
// at start-up; without one the lookup relies on the programs folder alone.
#pragma once

#include <string>

#include "core/slot.h"
#include "core/string.h"

class ZUninstallStoreReader {
 public:
  virtual ~ZUninstallStoreReader() = default;
  virtual bool HasEntry(const ZString& program) = 0;
  // False when the entry or the value is missing.
  virtual bool ReadValue(const ZString& program, const ZString& valueName, ZString* value) = 0;
};

extern ZSlot<ZUninstallStoreReader> g_uninstallStoreSlot;

// One open entry of the uninstall store, standing in for a registry key.
class ZRegistryKey {
 public:
  // Throws "Cannot open registry key <subkey>." when the store has no entry.
  void Open(const ZString& subkey);
  // Throws "Cannot get registry value <name>." when the value is missing.
  ZString ReadValue(const ZString& valueName) const;
  void Close() {
    key = ZString();
    open = false;
  }
  bool IsOpen() const { return open; }

 private:
  ZString key;
  bool open = false;
};

namespace kv::io_internal {
// Tests point the programs folder below their temporary folder ("": default).
void SetProgramsFolderForTesting(const std::string& folder);
}  // namespace kv::io_internal
