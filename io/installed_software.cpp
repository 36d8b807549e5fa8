/*
 * Finds a program's folder from its uninstall entry or, failing that, under the programs folder.
 * The registry key class reports each missing entry or value by throwing. The lookup runs that
 * part in a guarded call, so such an error leads on to the fallbacks, and the caller sees an
 * exception only when these fail too.
 */
#include "io/installed_software.h"

#include <mutex>

#include "core/exception.h"
#include "core/path.h"
#include "io/file.h"
#include "platform/folders.h"

namespace {

std::mutex g_programsLock;
std::string g_programsFolder;

std::string ProgramsFolder() {
  // The string is copied while the lock is held, so a concurrent change cannot disturb the
  // caller's copy.
  std::lock_guard<std::mutex> hold(g_programsLock);
  return g_programsFolder.empty() ? kvplatform::ProgramsHome() : g_programsFolder;
}

}  // namespace

namespace kv::io_internal {
void SetProgramsFolderForTesting(const std::string& folder) {
  std::lock_guard<std::mutex> hold(g_programsLock);
  g_programsFolder = folder;
}
}  // namespace kv::io_internal

ZSlot<ZUninstallStoreReader> g_uninstallStoreSlot;

void ZRegistryKey::Open(const ZString& subkey) {
  ZUninstallStoreReader* r = g_uninstallStoreSlot.Get();
  if (!r || !r->HasEntry(subkey)) {
    ZString message("Cannot open registry key ");
    message.Append(subkey);
    message.Append(".");
    ZException::Throw(message);
  }
  // Set only after the check, so a failed Open leaves the key as it was before.
  key = subkey;
  open = true;
}

ZString ZRegistryKey::ReadValue(const ZString& valueName) const {
  // The reader is fetched anew on each call, so it may have gone since Open; that gives the same
  // message as a missing value.
  ZUninstallStoreReader* r = g_uninstallStoreSlot.Get();
  ZString value;
  if (!open || !r || !r->ReadValue(key, valueName, &value)) {
    ZString message("Cannot get registry value ");
    message.Append(valueName);
    message.Append(".");
    ZException::Throw(message);
  }
  return value;
}

bool ZFile::HasSetupState(const ZString& folder) {
  return PathExists(JoinPath(folder, ZString("setup.state")));
}

ZString ZFile::GetSoftwareInstallationPath(const ZString& programName) {
  ZString found;
  ZGuardedCall("ZFile::GetSoftwareInstallationPath", [&] {
    ZRegistryKey key;
    key.Open(programName);
    // The value is taken as a path as it stands: quotes or arguments make it
    // fail the test below and leave the decision to the fallbacks.
    ZString folder = ExtractFilePath(MakeAbsolutePath(key.ReadValue(ZString("UninstallString"))));
    if (!folder.IsEmpty() && HasSetupState(folder)) found = folder;
  });
  if (!found.IsEmpty()) return found;

  ZString candidate =
      JoinPath(JoinPath(ZString::FromUtf8(ProgramsFolder()), ZString("Vantrosk")), programName);
  if (HasSetupState(candidate)) return candidate;
  // The trailing blank spares the parent folder: "Vantrosk/Vantrosk Rabbeck" becomes
  // "Vantrosk/Rabbeck".
  candidate.ReplaceAll(ZString("Vantrosk "), ZString(), true);
  if (HasSetupState(candidate)) return candidate;
  ZException::Throw(ZString("Software installation has not been found. Please use the newest installer."));
}
