// Offline installation data: a folder that carries everything a machine without a
// network needs, written by the worker at the end of an offline-data run and read back
// by the loader there.
//
//   offline folder/
//     <addon file>, <addon file>.md5            the chosen addons and their updates
//     PKG/<package path>/<file>, <file>.md5     every package, its database path below
//                                                "PKG/" (so "PKG/PKG/Kernel" too)
//     ZINSTALLERDATABASE.zbx                    the package database, root attribute
//                                                "TargetVersion" = the version mode
//     ZInstallerDefinition.zbx                  the installation definition (older
//                                                folders lack it)
//     Kiverno_<v>_setup.exe(.p7s), Kiverno_<v>_setupmac.zip(.p7s)   on request
//
//   ZOfflineData data;  data.offlineTargetFolder = folder; ...
//   engine.offlineData = &data;   // the worker's CreateOfflineData then writes it
//   OnLoadOfflineInstallData(model, folder);   // the machine without a network
//
// Pitfalls:
//  - Names and paths come from the server's data: each passes the safe-path checks
//    before it names a file here or in the user's folders.
//  - The run notices a stop only at its checkpoints; nothing written is rolled back.
#pragma once

#include <sys/types.h>

#include <optional>
#include <utility>
#include <vector>

#include "core/array.h"
#include "core/string.h"
#include "io/unique_fd.h"

class ZPackageEngine;
class ZManagerModel;
struct ZRunContext;

struct ZOfflineData {
  ZString offlineTargetFolder;
  // One text per part missing from the data, for the completion report.
  ZStringArray offlineDataMessages;
  // The newest versions of the version list's PC and macOS lists (empty: not known).
  ZString newestManagerVersion;
  ZString newestMacManagerVersion;
  bool installerPc = false;
  bool installerMac = false;
  // The selected plug-in version mode ("Latest", ...).
  ZString targetVersion;
};

// The file systems a phase of offline data wrote its files to without syncing each: at
// the phase's end one sync of each puts all of them on the disk, before anything that
// names them is.
class ZOfflineFileSystems {
 public:
  // The file system of the file's folder joins.
  void Note(const ZString& file);
  // One sync of each that joined; 0, or the system's error of one that failed (a folder
  // that could not be opened at Note is one), with its path in *failedPath.
  int Sync(ZString* failedPath);
  // The file system all of them are on; none when there are several or none.
  std::optional<dev_t> OnlyDevice() const;

 private:
  struct System {
    dev_t device;
    ZUniqueFd folder;
    ZString path;
  };
  std::vector<System> systems_;
  int noteError_ = 0;
  ZString notePath_;
};

// GUI side: true when the folder is set and exists (made absolute and created when
// needed); otherwise an error box and false.
bool EnsureOfflineTargetFolder(ZString& offlineTargetFolder);

// Worker side: the copies, the database and the installers; true when the run went
// through the installer phase.
bool CreateOfflineData(ZPackageEngine& engine, ZOfflineData& data);
// The installer and its signature from "/download/kiverno/" into the offline folder;
// an installer already there that verifies for the version stays. Empty on success.
ZString DownloadManagerInstaller(ZPackageEngine& engine, ZOfflineData& data, const ZString& fileName,
                                 const ZString& version);
// The status record's progress, under its lock.
double GetStatusProgress(ZRunContext& runContext);

// The package's folder inside the offline folder: its path below "PKG/". Throws for a
// path that could leave the folder.
ZString OfflinePackageFolder(const ZString& packagePath);

// The machine without a network, what "Load offline installation data" runs: first a
// newer signed manager installer in the folder (a self-update, asked unless automatic),
// then the folder's database into the user data folder, its installation definition
// (when it has one) into the product data folder, its packages into their download
// folders and their MD5 lists into the trusted cache, and its addon files into the
// download folder, each replacing the old file only once it is whole. Entries whose
// names could leave their folders and anything but plain files reached without a link
// are refused and named. A missing or damaged database stops the load before anything
// is taken. Reports through the registered answerer and the log; the window's part
// (version-mode list, offline controls) follows the result.
enum class ZOfflineLoadResult {
  kSelfUpdateStarted,  // the installer runs: the window closes, the next start goes on
  kStopped,            // a box said why; the table of stops says what changed
  kLoaded,
  kLoadedWithFailures,  // some addon files or entries were not taken
};
struct ZOfflineLoadOptions {
  bool autoSelfUpdate = false;
  // The running manager's version, "03.06" (empty: kManagerVersion).
  ZString managerVersion;
};
ZOfflineLoadResult OnLoadOfflineInstallData(ZManagerModel& model, ZString folder,
                                            const ZOfflineLoadOptions& options = ZOfflineLoadOptions());

// The version text of a manager installer's file name ("Kiverno_03_06_setup.exe" gives
// "03.06"); empty unless the name is one and its version is digits and ".".
ZString OfflineInstallerVersion(const ZString& applicationName, const ZString& fileName);
