// The manager's check for a newer version of itself at start: the version list
// "KIVERNODATABASE.xml" from the maker's host, the newest version and its installer,
// and, when the user agrees or the setting says so, the installer and its signature
// saved to the Downloads folder and verified (installer_signature.h). A verified
// installer leaves upToDate false; the run then launches it instead of the window.
//
//   ZSelfUpdate update(model.packageSettings);
//   update.CheckForSelfUpdate();
//   if (!update.upToDate) LaunchSelfUpdateInstaller(runContext, update.selfUpdateInstallerPath,
//   update.newestManagerVersion);
//
// Pitfalls:
//  - Version and setup name come from the server: both must be plain file names.
//  - Nothing here throws; every failure ends with upToDate true and a message.
#pragma once

#include <functional>

#include "core/string.h"
#include "data/data_item.h"

struct ZRunContext;

class ZStream;
class ZMemoryStream;

// The manager's own version, built into the program.
extern const char kManagerVersion[];

// True when version is newer than base: the dotted parts as decimal integers, pairwise
// over the parts both have; texts equal ignoring case are not newer.
bool IsNewerManagerVersion(const ZString& version, const ZString& base);

// True when the data can be an installer of that name's kind: "exe" begins with MZ,
// "zip" with PK, any other extension passes.
bool IsValidInstallerData(ZStream& stream, const ZString& installerName);

class ZSelfUpdate {
 public:
  // The package settings document ("CheckAutoSelfUpdate", "SelfUpdateFailedVersion").
  ZSelfUpdate(ZRunContext& run, const ZDataItem& packageSettings)
      : runContext(run), settings_(packageSettings) {}

  void CheckForSelfUpdate();
  // The newest version of the named list ("AVAILABLE_VERSIONS_PC", "AVAILABLE_VERSIONS_MAC")
  // of versionList and its installer name; throws as a corrupt list.
  ZString GetAvailableManagerVersion(ZString& installerName, const ZString& listName = ZString("AVAILABLE_VERSIONS_PC"));

  bool offlineMode = false;
  // Runs a transfer and returns when it ended (null: on the calling thread); the
  // start-up's own runner, so that the window keeps its notice painted meanwhile.
  std::function<void(const std::function<void()>& transfer)> runTransfer;
  ZDataItem versionList;
  ZString newestManagerVersion;
  ZString installerName;
  ZString selfUpdateInstallerPath;
  bool upToDate = true;

 private:
  // Saves the installer and its signature into the folder; throws on failure.
  void SaveInstaller(const ZString& folder, ZStream& installer, ZStream& signature);
  void Update();
  // The download through runTransfer; "" on success, else the error text.
  ZString Download(const ZString& urlPath, ZMemoryStream& target, bool fromServer);
  // The run is ending: no box, no file.
  bool Stopping() const;

  ZRunContext& runContext;
  const ZDataItem& settings_;
};
