#include "manager/engine/components.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/elevation.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "manager/engine/definition_p.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "text/formatter.h"

using namespace kv::engine_internal;

namespace {

const char kClapKernel[] = "18.00.00";

const char* const kStandardKinds[] = {
    "data",          "userdata",          "user",    "documents",   "userdocuments",   "programfiles",
    "components",    "startmenu",         "userstartmenu", "startmenuprograms", "userstartmenuprograms",
    "desktop",       "userdesktop",       "system",  "lib",         "fonts",           "download",
    "mymusic",       "myvideo",           "mypictures", "temp"};

const char* const kAcceptedDestinations[] = {"{data}",          "{userdata}",       "{documents}",
                                             "{userdocuments}", "{lib}",            "{destination}",
                                             "{vstplugins64}",  "{vst3plugins64}", "{aaxplugins64}",
                                             "{clapplugins64}"};

[[noreturn]] void InvalidDestination(const ZString& destination) {
  ZException::Throw(Cat({ZString("Invalid destination folder "), destination, ZString(" in the installation data.")}));
}

bool IsCopy(const ZDataItem& item) {
  return Is(item.Name(), "copy");
}

bool IsElevatedRun() {
  return Elevator().IsElevated();
}

}  // namespace

// ---- Placeholders ---------------------------------------------------------------------

void BuildPathPlaceholders(ZManagerModel& model) {
  model.placeholderNames = ZStringArray();
  model.placeholderValues = ZStringArray();
  for (int32_t kind = 0; kind < int32_t(sizeof(kStandardKinds) / sizeof(kStandardKinds[0])); ++kind) {
    ZString folder = GetStandardFolder(kind);
    ZString name(kStandardKinds[kind]);
    model.AddPathPlaceholder(Cat({name, ZString("32")}), folder);
    ZString plain = folder;
    plain.ReplaceAll(ZString(" (x86)"), ZString(), true);
    model.AddPathPlaceholder(name, plain);
    model.AddPathPlaceholder(Cat({name, ZString("64")}), plain);
  }
  // Programs carry no extension here.
  model.AddPathPlaceholder(ZString(".exe"), ZString());
  for (ZDataItem* d = model.installationDefinition.FirstSubItem(); d != nullptr; d = d->Next()) {
    if (!Is(d->Name(), "directory")) continue;
    SetFlag8(*d, "Available", Int(*d, "windows", 1) != 0);
  }
  for (ZDataItem* d = model.installationDefinition.FirstSubItem(); d != nullptr; d = d->Next()) {
    if (!Is(d->Name(), "directory") || Int(*d, "Available", 1) == 0) continue;
    ZString value = Required(*d, "default");
    ZString prefix = Required(*d, "defaultprefix");
    ZString id = Required(*d, "id");
    ZString expanded = ReplacePathPlaceholders(model, prefix);
    int32_t at = prefix.IsEmpty() ? -1 : value.FindNoCase(prefix);
    if (at >= 0) {
      value.Remove(at, prefix.Length());
      value.Insert(at, expanded);
    }
    if (Is(id, "destination")) value = JoinPath(GetStandardFolder(kFolderPrograms), ZString("Vantrosk"));
    model.AddPathPlaceholder(id, value);
  }
}

ZString ReplacePathPlaceholders(const ZManagerModel& model, ZString text) {
  const int32_t count = model.placeholderNames.Count();
  // Every settling table settles within one pass per entry; more means a cycle.
  for (int32_t pass = 0; count > 0; ++pass) {
    if (pass > count) {
      ZException::Throw(Cat({ZString("The folder placeholders of the installation definition refer to each "
                                     "other and cannot be expanded: "),
                             text}));
    }
    int32_t replaced = 0;
    for (int32_t i = 0; i < count; ++i)
      replaced += text.ReplaceAll(model.placeholderNames[i], model.placeholderValues[i], true);
    if (replaced == 0) break;
  }
  return text;
}

ZString ExpandDestinationPlaceholders(const ZManagerModel& model, const ZString& destination) {
  bool accepted = false;
  for (const char* d : kAcceptedDestinations) accepted = accepted || Is(destination, d);
  if (!accepted) InvalidDestination(destination);
  return ReplacePathPlaceholders(model, destination);
}

// ---- Format items ---------------------------------------------------------------------

bool IsClapUnsupported(const ZString& pluginVersion) {
  return !pluginVersion.IsEmpty() && ZString(kClapKernel).CompareVersions(pluginVersion);
}

ZString ChooseFormatFolder(ZRunContext& runContext, const ZString& customFolder, const ZString& formatName,
                           const ZString& fallback, bool checkDrive) {
  if (customFolder.IsEmpty()) return fallback;
  ZString message;
  if (ValidatePluginFolder(customFolder, &message)) {
    ZString driveMessage;
    if (checkDrive && !CheckDriveAvailable(customFolder, &driveMessage)) {
      ZString text;
      AssignFromFormatter(text, ZFormatter("The {0} plugins cannot be installed to {1}. {2}")
                                    .ArgString(formatName)
                                    .ArgString(customFolder)
                                    .ArgString(driveMessage));
      ZException::Throw(text);
    }
    return customFolder;
  }
  runContext.log.Write(Cat({ZString("  The "), formatName, ZString(" folder "), customFolder,
                            ZString(" is not used: "), message}));
  return fallback;
}

void MarkReplacedByArm64x(ZDataItem& item) {
  if (Int(item, "enabled", 0) != 0) SetInt32(item, "arm64x", 1);
  SetInt32(item, "enabled", 0);
}

ZDataItem* FindCopyItemByName(const ZDataItem& root, const ZString& name) {
  for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next())
    if (IsCopy(*c) && Text(*c, "name").EqualsNoCase(name)) return c;
  return nullptr;
}

ZString GetInstalledFormatFolder(const ZDataItem& root, const ZDataItem* namesake) {
  const ZDataItem& item = namesake != nullptr ? *namesake : root;
  if (Int(item, "enabled", 0) == 0) return ZString();
  if (namesake != nullptr) {
    ZString name = Text(*namesake, "name");
    if (!Contains(name, "(VST3)") && !Contains(name, "(CLAP)")) return ZString();
  }
  ZString folder = Text(item, "currentpath");
  return ValidatePluginFolder(folder, nullptr) ? folder : ZString();
}

bool IsUnsupportedClapItem(const ZString& pluginVersion, const ZDataItem& item) {
  return IsCopy(item) && Contains(Text(item, "name"), "(CLAP)") && IsClapUnsupported(pluginVersion);
}

ZString GetAaxDestination(const ZManagerModel& model, const ZDataItem* item) {
  if (item == nullptr || !Contains(Text(*item, "name"), "(AAX)")) return ZString();
  return ExpandDestinationPlaceholders(model, Required(*item, "destination"));
}

void SelectItemForFolderChange(ZFormatChangeContext& context, ZDataItem& item, const ZDataItem* namesake,
                               bool useNamesake) {
  ZRunContext& runContext = context.window.model.runContext;
  if (Int(item, "enabled", 0) == 0) return;
  bool keep;
  if (namesake != nullptr && Int(*namesake, "enabled", 0) != 0) {
    ZString old = GetInstalledFormatFolder(*context.previousRoot, useNamesake ? namesake : nullptr);
    keep = !old.IsEmpty() && !PathsEqual(Text(item, "currentpath"), old);
  } else {
    keep = context.window.applyFormatChanges;
  }
  SetFlag8(item, "enabled", keep);
  if (!keep) return;
  runContext.log.Write(Cat(
      {ZString("  The plugin formats or their folders have changed, installing all installed plugins into "),
       Text(item, "currentpath")}));
  ++context.counter;
}

void KeepUncheckedFormatItem(ZFormatChangeContext& context, ZDataItem& item, const ZDataItem* namesake,
                             const ZDataItem* copyItem) {
  ZRunContext& runContext = context.window.model.runContext;
  if (Int(item, "enabled", 0) != 0 || namesake == nullptr || Int(*namesake, "enabled", 0) == 0) return;
  if (Int(item, "arm64x", 0) != 0 || IsUnsupportedClapItem(context.window.model.currentPluginVersion, item)) return;
  ZString folder = GetInstalledFormatFolder(*context.previousRoot, copyItem != nullptr ? namesake : nullptr);
  if (folder.IsEmpty()) folder = GetAaxDestination(context.window.model, copyItem);
  if (folder.IsEmpty()) return;
  SetFlag8(item, "enabled", true);
  SetText(item, "currentpath", folder);
  runContext.log.Write(
      Cat({ZString("  The plugins stay in "), folder, ZString(", the uninstall definition keeps it.")}));
  ++context.counter;
}

// ---- Selection and the uninstall definition -----------------------------------------

bool IsPluginsItem(const ZDataItem& item) {
  return Contains(Text(item, "name"), "Plugins");
}

void UpdateSelectedComponentsAndPaths(const ZComponentSelection& window, ZDataItem& root, bool uninstalling) {
  ZRunContext& runContext = window.model.runContext;
  const ZString& version = window.model.currentPluginVersion;
  const bool clapUnsupported = IsClapUnsupported(version);
  auto flag = [](bool on) { return ZString(on ? "1" : "0"); };
  runContext.log.Write(ZString("  UpdateSelectedComponentsAndPaths"));
  runContext.log.Write(Cat({ZString("  VST Enabled: "), flag(window.vstEnabled)}));
  runContext.log.Write(Cat({ZString("  VST3 Enabled: "), flag(window.vst3Enabled)}));
  runContext.log.Write(Cat({ZString("  AAX Enabled: "), flag(window.aaxEnabled)}));
  ZString note;
  if (clapUnsupported)
    note = Cat({ZString(" (not supported by kernel "), version, ZString(", not installed, removed if installed)")});
  runContext.log.Write(Cat({ZString("  CLAP Enabled: "), flag(window.clapEnabled), note}));

  auto enable = [](ZDataItem& item, bool on, const ZString* path) {
    if (on) {
      SetFlag8(item, "enabled", true);
      SetText(item, "currentpath", *path);
    } else {
      SetInt32(item, "enabled", 0);
    }
  };

  if (!IsPluginsItem(root)) {
    ZString path = ExpandDestinationPlaceholders(window.model, Required(root, "destination"));
    enable(root, true, &path);
    for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next()) {
      if (!IsCopy(*c)) continue;
      ZString destination = Required(*c, "destination");
      ZString target = Int(*c, "windows", 1) != 0 ? ExpandDestinationPlaceholders(window.model, destination)
                                                  : ReplacePathPlaceholders(window.model, destination);
      enable(*c, true, &target);
    }
    return;
  }

  const bool vst = window.vstEnabled && !window.vstFolder.IsEmpty();
  if (vst)
    enable(root, true, &window.vstFolder);
  else
    SetInt32(root, "enabled", 0);
  for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsCopy(*c)) continue;
    ZString name = Required(*c, "name");
    const bool isClap = Contains(name, "(CLAP)"), isVst3 = Contains(name, "(VST3)"), isAax = Contains(name, "(AAX)");
    ZString destination = Required(*c, "destination");
    ZString target = isClap || isVst3 || isAax ? ExpandDestinationPlaceholders(window.model, destination)
                                               : ReplacePathPlaceholders(window.model, destination);
    if (isVst3) {
      ZString folder;
      if (window.vst3Enabled)
        folder =
            ChooseFormatFolder(runContext, window.vst3CustomFolder, ZString("VST3"), target, !uninstalling);
      enable(*c, window.vst3Enabled, &folder);
    } else if (isAax) {
      enable(*c, window.aaxEnabled, &target);
    } else if (isClap) {
      const bool on = window.clapEnabled && (uninstalling || !clapUnsupported);
      ZString folder;
      if (on)
        folder =
            ChooseFormatFolder(runContext, window.clapCustomFolder, ZString("CLAP"), target, !uninstalling);
      enable(*c, on, &folder);
    } else {
      SetInt32(*c, "enabled", 0);
    }
  }
  if (Int(root, "windowsarmaaxonly", 0) != 0 && window.model.nativeArmPackagesUsed && !clapUnsupported) {
    MarkReplacedByArm64x(root);
    for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next())
      if (IsCopy(*c) && !Contains(Text(*c, "name"), "(AAX)")) MarkReplacedByArm64x(*c);
  }
}

ZString GetUninstallDefinitionPath(const ZComponentSelection& window, const ZString& packageName, bool create) {
  ZRunContext& runContext = window.model.runContext;
  ZString fileName = Cat({packageName, ZString(".state")});
  ZString shared = JoinPath(JoinPath(runContext.productDataFolder, ZString("Uninstall")), fileName);
  ZString user = JoinPath(window.userUninstallFolder, fileName);
  if (IsElevatedRun()) {
    if (create) ZFile::CreatePathRecursive(ExtractFilePath(shared));
    return shared;
  }
  if (create) {
    ZFile::CreatePathRecursive(window.userUninstallFolder);
    return user;
  }
  if (!ZFile::Exists(shared)) return user;
  if (!ZFile::Exists(user)) return shared;
  // Both exist when runs with and without rights took turns: the later one is current.
  struct stat a, b;
  if (::stat(shared.ToUtf8().c_str(), &a) != 0 || ::stat(user.ToUtf8().c_str(), &b) != 0) return shared;
  const bool userNewer = b.st_mtim.tv_sec > a.st_mtim.tv_sec ||
                         (b.st_mtim.tv_sec == a.st_mtim.tv_sec && b.st_mtim.tv_nsec > a.st_mtim.tv_nsec);
  return userNewer ? user : shared;
}

void CheckFileTrustedByAdministrator(const ZString& path) {
  if (::geteuid() != 0) return;
  struct stat st;
  if (::lstat(path.ToUtf8().c_str(), &st) != 0) return;  // a missing file fails where it is opened
  if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ZException::Throw(Cat({ZString("The file "), path,
                           ZString(" is not used: it does not belong to the administrator or others can change it.")}));
  }
}

void LoadUninstallDefinition(const ZString& path, ZDataItem& tree) {
  CheckFileTrustedByAdministrator(path);
  LoadDataTreeFromFile(tree, path);
}
