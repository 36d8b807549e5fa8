// One package operation on the worker: install a downloaded package file through
// its component definition, or uninstall a package through its uninstall definition,
// and the comparison of the previous uninstall definition with the new one that
// moves plug-ins out of folders they no longer belong in.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/clock.h"
#include "core/exception.h"
#include "core/lock.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/large_library.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/engine/md5_list.h"
#include "manager/engine/package_engine.h"
#include "manager/engine/status.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "text/formatter.h"

namespace {

bool IsCopyItem(const ZDataItem& item) {
  return item.Name().EqualsNoCase(ZString("copy"));
}

int32_t IntOf(const ZDataItem* item, const char* key) {
  if (item == nullptr) return 0;
  const ZVariant* v = item->FindAttribute(ZHashedString(key));
  return v == nullptr ? 0 : v->AsInt();
}

ZString TextOf(const ZDataItem* item, const char* key) {
  if (item == nullptr) return ZString();
  const ZVariant* v = item->FindAttribute(ZHashedString(key));
  return v == nullptr ? ZString() : v->AsString();
}

void SetInt8(ZDataItem& item, const char* key, bool value) {
  ZVariant v;
  v.SetInt8(value ? 1 : 0);
  item.SetAttribute(ZHashedString(key), v);
}

void SetInt32(ZDataItem& item, const char* key, int32_t value) {
  item.SetAttribute(ZHashedString(key), ZVariant(value));
}

bool SameNameNoCase(const ZString& a, const ZString& b) {
  return a.CompareRangeNoCase(0, b, 0) == 0;
}

void ReadXmlFile(const ZString& path, ZDataItem& tree) {
  ZFileStream in(path, ZFileStream::ModeRead);
  tree.ReadXml(in, false);
}

ZString Format1(const char* pattern, const ZString& arg) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgString(arg));
  return text;
}

// The package, the file lock and the current-item marks of one operation; all end
// with it, on success and on failure.
class OperationScope {
 public:
  OperationScope(ZManagerModel& model, ZPackage& package) : model_(model) {
    CurrentDownloadItem = &package;
    model_.itemBeingInstalled = &package;
    model_.installing.exchange(true);
  }
  ~OperationScope() {
    if (fd >= 0) ::close(fd);
    model_.itemBeingInstalled = nullptr;
    model_.installing.exchange(false);
    CurrentDownloadItem = nullptr;
  }
  OperationScope(const OperationScope&) = delete;
  OperationScope& operator=(const OperationScope&) = delete;
  int fd = -1;

 private:
  ZManagerModel& model_;
};

}  // namespace

int OpenPackageFile(int handle, const ZString& path) {
  if (handle >= 0) ::close(handle);
  const std::string file = path.ToUtf8();
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (attempt > 0) ZSleepMs(200);
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    // A writer that holds the file's exclusive lock keeps it from being installed
    // half written; our shared lock keeps such writers out while it is used.
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) return fd;
    ::close(fd);
  }
  ZException::Throw(ZString("Cannot open ").Append(path).Append(" for installation."));
}

ZPackageComponents& ZPackageEngine::Components() {
  if (components == nullptr) ZException::Throw("Package installation is not available in this build.");
  return *components;
}

void ZPackageEngine::VerifyPackageAgainstMd5List(const ZString& path, const ZStringArray& digests,
                                                 int64_t size, const ZString& displayName,
                                                 bool postProgress) {
  if (size > 0 && !digests.IsEmpty()) {
    int64_t fileSize = -1;
    try {
      fileSize = ZFile::GetFileSize(path);
    } catch (const ZException&) {
    }
    if (fileSize == size && VerifyFileMd5(path, digests, size, displayName, postProgress) == size) return;
  }
  runContext.log.Write(ZString("  ").Append(path).Append(" does not match its MD5 list, not installed."));
  ZException::Throw(
      Format1("The downloaded file {0} does not match its security info. Please try again, the damaged "
              "part will be downloaded again.",
              path));
}

void ZPackageEngine::SavePackageSettings() {
  try {
    model.SaveStateDocuments();
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot save SettingsPackage.xml: ").Append(e.message));
  }
}

void ZPackageEngine::InstallOrUninstallPackage(bool uninstall, ZPackage& package, bool keepInstalledMark,
                                               float progressStart) {
  if (uninstall)
    UninstallPackage(package, keepInstalledMark, progressStart);
  else
    InstallPackage(package, progressStart);
}

void ZPackageEngine::InstallPackage(ZPackage& package, float progressStart) {
  const ZString& P = package.localFilePath;
  const ZString N = package.GetName();
  runContext.log.Write(ZString("  INSTALLING package ").Append(P));
  OperationScope scope(model, package);
  try {
    package.SaveState();
    SetStatusInfo(Format1("Installing package {0}...", P), false, 0.0);
    ZPackageComponents& parts = Components();
    fileOperations.enabledItems = package.workList1;
    fileOperations.progressStart = progressStart;
    const ZString path = parts.GetUninstallDefinitionPath(N, true);
    scope.fd = OpenPackageFile(scope.fd, P);

    ZStringArray digests = package.md5List;
    int64_t size = package.md5ListSize;
    if (digests.IsEmpty()) {
      const ZString listPath =
          GetMd5ListPath(runContext, true,
                         JoinPath(package.GetLocalFolder(false), ZString(package.fileName).Append(".md5")));
      if (!LoadMd5ListFile(listPath, digests, size)) {
        runContext.log.Write(ZString("  No MD5 list for ").Append(P).Append("."));
        digests.Free();
        size = 0;
      }
    }
    VerifyPackageAgainstMd5List(P, digests, size, N, false);

    ZLargeResourceLibrary library;
    library.Open(P);
    ZDataItem& D = library;
    parts.UpdateSelectedComponentsAndPaths(D, false);
    ZDataItem previous;
    const bool hasPrevious = ReadPreviousUninstallDefinition(N, D, previous);
    ZDataItem plan;
    const bool hasPlan = PlanFormatChangeReinstall(previous, D, plan);
    if (SameNameNoCase(N, ZString("USER_PRESETS_BYPLUGIN"))) {
      if (!package.workList1.IsEmpty()) {
        SetInt32(D, "detectitems", 1);
        SetInt32(D, "detectitemsnoMBpostfix", 1);
      } else {
        SetInt32(D, "detectitems", 0);
      }
    }
    ZDataItem merged;
    const bool keeps = KeepUncheckedFormats(previous, D, merged);
    const ZDataItem& U = keeps ? merged : D;
    if (!hasPrevious) U.SaveXmlToFile(path, false);

    const int32_t before = fileOperations.filesNotInstalled.Count();
    parts.InstallFileItems(fileOperations, D, &library, false);
    if (hasPlan) InstallChangedFormatsForInstalledPlugins(plan, package, &library);
    if (hasPrevious) {
      if (fileOperations.filesNotInstalled.Count() == before &&
          RemovePluginsFromOldFolders(previous, D, package, &library))
        U.SaveXmlToFile(path, false);
      else
        runContext.log.Write(
            ZString("  The plugins are not removed from all their old folders yet, the previous uninstall "
                    "definition is kept."));
    }
    SetStatusInfo(Format1("Package {0} installed successfully.", N), false, 0.0);
    model.itemBeingInstalled = nullptr;
    model.installing.exchange(false);
    runContext.log.Write(ZString("  success"));
    package.MarkInstalled();
    if (SameNameNoCase(TextOf(package.databaseNode, "name"), ZString("Kernel")))
      installedVersion = TextOf(package.state, "Version").Mid(0, 5);
    SavePackageSettings();
    SetStatusInfo(Format1("Installation of {0} package finished successfully.", P), false, 0.0);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Exception ").Append(e.message));
    throw;
  }
  CurrentDownloadItem = nullptr;
  package.SaveState();
}

void ZPackageEngine::UninstallPackage(ZPackage& package, bool keepInstalledMark, float progressStart) {
  const ZString& P = package.localFilePath;
  const ZString N = package.GetName();
  runContext.log.Write(ZString("  UNINSTALLING package ").Append(P));
  OperationScope scope(model, package);
  try {
    package.SaveState();
    SetStatusInfo(Format1("Uninstalling package {0}...", P), false, 0.0);
    ZPackageComponents& parts = Components();
    fileOperations.enabledItems = package.workList1;
    fileOperations.progressStart = progressStart;
    ZDataItem D;
    ReadXmlFile(parts.GetUninstallDefinitionPath(N, false), D);
    ZDataItem asRead;
    asRead.Assign(D);
    parts.UpdateSelectedComponentsAndPaths(D, true);
    parts.InstallFileItems(fileOperations, D, nullptr, true);
    if (parts.IsPluginsItem(asRead) && CollectFolderChanges(asRead, D, true, false) > 0)
      parts.InstallFileItems(fileOperations, asRead, nullptr, true);
    SetStatusInfo(Format1("Package {0} uninstalled successfully.", N), false, 0.0);
    model.itemBeingInstalled = nullptr;
    model.installing.exchange(false);
    runContext.log.Write(ZString("  success"));
    if (keepInstalledMark)
      package.MarkInstalled();
    else
      package.MarkNotInstalled();
    SavePackageSettings();
    SetStatusInfo(Format1("Uninstallation of {0} package finished successfully.", P), false, 0.0);
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Exception ").Append(e.message));
    throw;
  }
  CurrentDownloadItem = nullptr;
  package.SaveState();
}

// ---- the previous and the new uninstall definition ---------------------------------------

int32_t ZPackageEngine::CollectFolderChanges(ZDataItem& previous, const ZDataItem& next, bool removeWhenGone,
                                             bool sameFolderTest) {
  ZPackageComponents& parts = Components();
  auto& nextRoot = const_cast<ZDataItem&>(next);
  int32_t count = 0;
  const ZString rootFolder = RecordCurrentPaths(previous, &nextRoot, false);
  RecordOldPluginFolders(previous, &nextRoot, rootFolder, removeWhenGone, sameFolderTest, count);
  for (ZDataItem* child = previous.FirstSubItem(); child != nullptr; child = child->Next()) {
    if (!IsCopyItem(*child)) continue;
    const bool d = removeWhenGone || parts.IsUnsupportedClapItem(*child);
    ZDataItem* namesake = parts.FindCopyItemByName(nextRoot, TextOf(child, "name"));
    const ZString folder = RecordCurrentPaths(*child, namesake, d);
    RecordOldPluginFolders(*child, namesake, folder, d, sameFolderTest, count);
  }
  return count;
}

ZString ZPackageEngine::RecordCurrentPaths(ZDataItem& component, ZDataItem* namesake, bool removeWhenGone) {
  ZPackageComponents& parts = Components();
  ZString folder = parts.GetInstalledFormatFolder(component);
  if (removeWhenGone && folder.IsEmpty() && IntOf(&component, "enabled") != 0 && namesake != nullptr &&
      IntOf(namesake, "enabled") == 0) {
    if (IsCopyItem(*namesake)) folder = parts.GetAaxDestination(*namesake);
    if (!folder.IsEmpty()) component.SetAttribute(ZHashedString("currentpath"), ZVariant(folder));
  }
  return folder;
}

void ZPackageEngine::RecordOldPluginFolders(ZDataItem& component, ZDataItem* namesake, const ZString& folder,
                                            bool removeWhenGone, bool sameFolderTest, int32_t& count) {
  bool remove = false;
  if (folder.IsEmpty()) {
    remove = false;
  } else if (namesake == nullptr) {
    remove = removeWhenGone;
  } else if (IntOf(namesake, "enabled") != 0 || IntOf(namesake, "arm64x") != 0) {
    const ZString now = TextOf(namesake, "currentpath");
    const bool same = sameFolderTest ? AreSameFolders(runContext, now, folder) : PathsEqual(now, folder);
    remove = !same;
  } else {
    remove = removeWhenGone;
  }
  SetInt8(component, "enabled", remove);
  if (remove) {
    runContext.log.Write(ZString("  Plugins to remove from the old folder ").Append(folder));
    ++count;
  }
}

bool ZPackageEngine::ReadPreviousUninstallDefinition(const ZString& packageName, const ZDataItem& next,
                                                     ZDataItem& previous) {
  try {
    ZPackageComponents& parts = Components();
    if (!parts.IsPluginsItem(next)) return false;
    const ZString path = parts.GetUninstallDefinitionPath(packageName, false);
    if (!ZFile::Exists(path)) return false;
    ReadXmlFile(path, previous);
    ZDataItem copy;
    copy.Assign(previous);
    return CollectFolderChanges(copy, next, applyFormatChanges, false) > 0;
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot read the previous uninstall definition of ")
                             .Append(packageName)
                             .Append(": ")
                             .Append(e.message));
    previous.Clear();
    return false;
  }
}

bool ZPackageEngine::PlanFormatChangeReinstall(const ZDataItem& previous, const ZDataItem& next,
                                               ZDataItem& plan) {
  try {
    ZPackageComponents& parts = Components();
    if (!parts.IsPluginsItem(previous) || !parts.IsPluginsItem(next) || IntOf(&next, "detectitems") == 0)
      return false;
    plan.Assign(next);
    auto& previousRoot = const_cast<ZDataItem&>(previous);
    int32_t count = 0;
    auto select = [&](ZDataItem& component, ZDataItem* namesake, bool namesakeIsCopy) {
      if (!parts.SelectItemForFolderChange(component, namesake, namesakeIsCopy, applyFormatChanges)) return;
      runContext.log.Write(
          ZString(
              "  The plugin formats or their folders have changed, installing all installed plugins into ")
              .Append(TextOf(&component, "currentpath")));
      ++count;
    };
    select(plan, &previousRoot, false);
    for (ZDataItem* child = plan.FirstSubItem(); child != nullptr; child = child->Next())
      if (IsCopyItem(*child))
        select(*child, parts.FindCopyItemByName(previousRoot, TextOf(child, "name")), true);
    return count > 0;
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("  Cannot compare the plugin formats with the previous uninstall definition: ")
            .Append(e.message));
    return false;
  }
}

bool ZPackageEngine::KeepUncheckedFormats(const ZDataItem& previous, const ZDataItem& next,
                                          ZDataItem& merged) {
  try {
    ZPackageComponents& parts = Components();
    if (applyFormatChanges || !parts.IsPluginsItem(previous) || !parts.IsPluginsItem(next)) return false;
    merged.Assign(next);
    auto& previousRoot = const_cast<ZDataItem&>(previous);
    int32_t count = 0;
    auto keep = [&](ZDataItem& component, ZDataItem* namesake, ZDataItem* copyItem) {
      ZString folder;
      if (!parts.KeepUncheckedFormatItem(component, namesake, copyItem, folder)) return;
      runContext.log.Write(
          ZString("  The plugins stay in ").Append(folder).Append(", the uninstall definition keeps it."));
      ++count;
    };
    keep(merged, &previousRoot, nullptr);
    for (ZDataItem* child = merged.FirstSubItem(); child != nullptr; child = child->Next())
      if (IsCopyItem(*child))
        keep(*child, parts.FindCopyItemByName(previousRoot, TextOf(child, "name")), child);
    return count > 0;
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot keep the unchecked plugin formats in the uninstall definition: ")
                             .Append(e.message));
    return false;
  }
}

void ZPackageEngine::InstallChangedFormatsForInstalledPlugins(ZDataItem& plan, ZPackage& package,
                                                              ZLargeResourceLibrary* library) {
  fileOperations.enabledItems.Free();
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installed && !record->uninstallRequested)
      fileOperations.enabledItems.AppendAll(record->Plugins());
  for (int32_t i = fileOperations.enabledItems.Count() - 1; i >= 0; --i) {
    for (const ZString& requested : package.workList1) {
      if (SameNameNoCase(fileOperations.enabledItems[i], requested)) {
        fileOperations.enabledItems.RemoveAt(i);
        break;
      }
    }
  }
  if (!fileOperations.enabledItems.IsEmpty())
    Components().InstallFileItems(fileOperations, plan, library, false);
}

bool ZPackageEngine::RemovePluginsFromOldFolders(ZDataItem& previous, const ZDataItem& next,
                                                 ZPackage& package, ZLargeResourceLibrary* library) {
  ZPackageComponents& parts = Components();
  if (CollectFolderChanges(previous, next, applyFormatChanges, true) == 0) return true;
  bool clapMustGo = false;
  for (ZDataItem* child = previous.FirstSubItem(); child != nullptr; child = child->Next()) {
    if (!IsCopyItem(*child) || IntOf(child, "enabled") == 0 || !parts.IsUnsupportedClapItem(*child)) continue;
    SetInt32(*child, "enabled", 0);
    clapMustGo = true;
  }
  std::unique_ptr<ZDataItem> clapTree;
  if (clapMustGo) {
    clapTree = std::make_unique<ZDataItem>();
    clapTree->Assign(previous);
    SetInt32(*clapTree, "enabled", 0);
    SetInt32(*clapTree, "detectitems", 0);
    for (ZDataItem* child = clapTree->FirstSubItem(); child != nullptr; child = child->Next())
      if (IsCopyItem(*child)) SetInt8(*child, "enabled", parts.IsUnsupportedClapItem(*child));
  }

  // Files that the new package no longer has stay where they are.
  ZPtrArray<ZDataItem> nextFiles;
  next.CollectSubItemsRecursive(ZString("file"), nextFiles);
  ZStringArray names;
  for (ZDataItem* file : nextFiles) names.Add(TextOf(file, "name"));
  nextFiles.Clear(true, true);
  names.SortWith([](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0); });
  ZPtrArray<ZDataItem> previousFiles;
  previous.CollectSubItemsRecursive(ZString("file"), previousFiles);
  for (ZDataItem* file : previousFiles) {
    const ZString name = TextOf(file, "name");
    const bool found = std::binary_search(
        names.begin(), names.end(), name,
        [](const ZString& a, const ZString& b) { return a.CompareRangeNoCase(0, b, 0) < 0; });
    if (!found) file->SetName(ZString("skipped"));
  }
  previousFiles.Clear(true, true);

  fileOperations.enabledItems = package.workList1;
  for (const ZPluginRecord* record : model.pluginRecords)
    if (record->installed) fileOperations.enabledItems.AppendAll(record->Plugins());
  fileOperations.moveAsideLockedFiles = true;
  const int32_t before = fileOperations.filesNotRemoved.Count();
  bool result = true;
  try {
    parts.InstallFileItems(fileOperations, previous, library, true);
    if (clapTree) {
      runContext.log.Write(ZString("  The kernel does not support CLAP, removing all CLAP plugins."));
      parts.InstallFileItems(fileOperations, *clapTree, library, true);
    }
    result = fileOperations.filesNotRemoved.Count() == before;
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Cannot remove the plugins from their old folders: ").Append(e.message));
    result = false;
  }
  fileOperations.moveAsideLockedFiles = false;
  return result;
}

// ---- the window's folder-change check ---------------------------------------------------

ZString ZPackageFolderComparison::UninstallDefinitionPath(const ZString& packageName) {
  if (engine_.components == nullptr)
    ZException::Throw("Package installation is not available in this build.");
  return engine_.components->GetUninstallDefinitionPath(packageName, false);
}

int32_t ZPackageFolderComparison::CountChangedPluginFolders(const ZDataItem& installed) {
  if (engine_.components == nullptr)
    ZException::Throw("Package installation is not available in this build.");
  ZPackageComponents& parts = *engine_.components;
  if (!parts.IsPluginsItem(installed)) return 0;
  ZDataItem asRead;
  asRead.Assign(installed);
  ZDataItem current;
  current.Assign(installed);
  parts.UpdateSelectedComponentsAndPaths(current, false);
  return engine_.CollectFolderChanges(asRead, current, false, false);
}
