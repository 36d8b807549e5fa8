/*
 * Fills the model's path placeholders and decides which items of an installation definition are
 * installed and where. The decision is kept in the items themselves, as the attributes "enabled"
 * and "currentpath". UpdateSelectedComponentsAndPaths writes both from the chosen formats;
 * SelectItemForFolderChange and KeepUncheckedFormatItem work on items that carry them and adjust
 * them against the previous definition. Destinations are expanded from the placeholders, so
 * BuildPathPlaceholders has to come first. The last functions pick and load the uninstall
 * definition that such a previous tree can be read from.
 */
#include "manager/engine/components.h"

#include <sys/stat.h>
#include <unistd.h>

#include "app/elevation.h"
#include "app/questions.h"
#include "core/exception.h"
#include "core/label_marks.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "manager/engine/definition_p.h"
#include "manager/helpers/engine_helpers.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "platform/folders.h"
#include "text/formatter.h"

using namespace kv::engine_internal;

namespace {

const char kClapKernel[] = "18.00.00";

// The position in this list is the kind passed to GetStandardFolder, so the order must match that
// function's numbering; a name inserted in the middle would shift the folders of the names after
// it.
const char* const kStandardKinds[] = {
    "data",          "userdata",          "user",    "documents",   "userdocuments",   "programfiles",
    "components",    "startmenu",         "userstartmenu", "startmenuprograms", "userstartmenuprograms",
    "desktop",       "userdesktop",       "system",  "lib",         "fonts",           "download",
    "mymusic",       "myvideo",           "mypictures", "temp",          "logs"};

// ExpandDestinationPlaceholders throws for a destination that matches none of these.
const char* const kAcceptedDestinations[] = {"{data}",          "{userdata}",       "{documents}",
                                             "{userdocuments}", "{lib}",            "{destination}",
                                             "{vstplugins64}",  "{vst3plugins64}", "{aaxplugins64}",
                                             "{clapplugins64}"};

struct PlatformPluginFolder {
  const char* id;
  const char* format;
};
const PlatformPluginFolder kPlatformPluginFolders[] = {{"vst3plugins64", "VST3"}, {"aaxplugins64", "AAX"}};

[[noreturn]] void InvalidDestination(const ZString& destination) {
  ZException::Throw(
      Concat({ZString("Invalid destination folder "), destination, ZString(" in the installation data.")}));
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
  // Emptied first, so that a second call does not leave the entries of the first behind.
  model.placeholderNames = ZStringArray();
  model.placeholderValues = ZStringArray();
  for (int32_t kind = 0; kind < int32_t(sizeof(kStandardKinds) / sizeof(kStandardKinds[0])); ++kind) {
    // The guard is inside the loop, so a folder that fails costs its own names and the loop goes
    // on.
    ZGuardedCall("Creating path macros", [&] {
      try {
        ZString folder = GetStandardFolder(kind);
        ZString name(kStandardKinds[kind]);
        // The "32" name keeps the folder as the system gives it, the other two drop " (x86)". A
        // folder "X (x86)" for "programfiles" gives programfiles32 = "X (x86)" and programfiles =
        // programfiles64 = "X"; without that suffix the three are equal.
        model.AddPathPlaceholder(Concat({name, ZString("32")}), folder);
        ZString plain = folder;
        plain.ReplaceAll(ZString(" (x86)"), ZString(), true);
        model.AddPathPlaceholder(name, plain);
        model.AddPathPlaceholder(Concat({name, ZString("64")}), plain);
      } catch (const ZException&) {
        // A folder the system cannot name gives no placeholder.
      }
    });
  }
  // Programs carry no extension here.
  model.AddPathPlaceholder(ZString(".exe"), ZString());
  // This pass copies "windows" into "Available", with a missing attribute counting as true; the
  // next pass skips the directories where it is false.
  for (ZDataItem* d = model.installationDefinition.FirstSubItem(); d != nullptr; d = d->Next()) {
    if (!Is(d->Name(), "directory")) continue;
    SetFlag8(*d, "Available", d->GetAttributeFlag(ZHashedKey("windows"), true));
  }
  for (ZDataItem* d = model.installationDefinition.FirstSubItem(); d != nullptr; d = d->Next()) {
    if (!Is(d->Name(), "directory") || !d->GetAttributeFlag(ZHashedKey("Available"), true)) continue;
    ZString value, id;
    try {
      value = Required(*d, "default");
      ZString prefix = Required(*d, "defaultprefix");
      id = Required(*d, "id");
      // Only placeholders added so far can be used here: the standard folders and the directories
      // earlier in the definition. With {data} standing for "/srv/d", the default "{data}/Presets"
      // and the prefix "{data}", six characters are removed at 0 and the result is
      // "/srv/d/Presets". An empty prefix, or one not found in the default, leaves the default as
      // it is.
      ZString expanded = ExpandPlaceholders(model, prefix);
      int32_t at = prefix.IsEmpty() ? -1 : value.FindNoCase(prefix);
      if (at >= 0) {
        value.Remove(at, prefix.Length());
        value.Insert(at, expanded);
      }
    } catch (const ZException& e) {
      // One broken item costs only its own placeholder.
      ShowErrorMessage(MarkLabelText(e.message));
      continue;
    }
    // Replaces the definition's value, but only after the required attributes were read, so an
    // incomplete item is still reported and skipped.
    if (Is(id, "destination")) value = JoinPath(GetStandardFolder(kFolderPrograms), ZString("Vantrosk"));
    // The definition places these below Program Files, which no Linux host scans.
    for (const auto& f : kPlatformPluginFolders)
      if (Is(id, f.id)) value = ZString::FromUtf8(kvplatform::PluginFolder(f.format));
    model.AddPathPlaceholder(id, value);
  }
}

ZString ExpandDestinationPlaceholders(const ZManagerModel& model, const ZString& destination) {
  bool accepted = false;
  for (const char* d : kAcceptedDestinations) accepted = accepted || Is(destination, d);
  if (!accepted) InvalidDestination(destination);
  return ExpandPlaceholders(model, destination);
}

// ---- Format items ---------------------------------------------------------------------

bool IsClapUnsupported(const ZString& pluginVersion) {
  // An unknown (empty) version counts as supporting CLAP.
  return !pluginVersion.IsEmpty() && ZString(kClapKernel).CompareVersions(pluginVersion);
}

// An empty or invalid custom folder gives the fallback, the invalid one with a line in the log. A
// valid folder on an unavailable drive throws instead, so plugins are not quietly put elsewhere;
// without checkDrive such a folder is returned as it is.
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
  runContext.log.Write(Concat({ZString("  The "), formatName, ZString(" folder "), customFolder,
                     ZString(" is not used: "), message}));
  return fallback;
}

// "enabled" is read before it is cleared, so "arm64x" marks only items that would have been
// installed. KeepUncheckedFormatItem looks at that mark and leaves them off.
void MarkReplacedByArm64x(ZDataItem& item) {
  if (item.GetAttributeFlag(ZHashedKey("enabled"), false)) SetInt32(item, "arm64x", 1);
  SetInt32(item, "enabled", 0);
}

// Searches the direct children and returns the first match; null when there is none.
ZDataItem* FindCopyItemByName(const ZDataItem& root, const ZString& name) {
  for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next())
    if (IsCopy(*c) && c->GetAttributeText(ZHashedKey("name"), ZString()).EqualsNoCase(name)) return c;
  return nullptr;
}

// Without a namesake the root itself is judged, whatever its name. A namesake must be a VST3 or
// CLAP item, so an AAX item gives an empty result here. Empty also means not enabled or a folder
// that no longer passes ValidatePluginFolder.
ZString GetInstalledFormatFolder(const ZDataItem& root, const ZDataItem* namesake) {
  const ZDataItem& item = namesake != nullptr ? *namesake : root;
  if (!item.GetAttributeFlag(ZHashedKey("enabled"), false)) return ZString();
  if (namesake != nullptr) {
    ZString name = namesake->GetAttributeText(ZHashedKey("name"), ZString());
    if (!Contains(name, "(VST3)") && !Contains(name, "(CLAP)")) return ZString();
  }
  ZString folder = item.GetAttributeText(ZHashedKey("currentpath"), ZString());
  return ValidatePluginFolder(folder, nullptr) ? folder : ZString();
}

bool IsUnsupportedClapItem(const ZString& pluginVersion, const ZDataItem& item) {
  return IsCopy(item) && Contains(item.GetAttributeText(ZHashedKey("name"), ZString()), "(CLAP)") &&
         IsClapUnsupported(pluginVersion);
}

// The AAX folder comes from the item's own destination, not from a recorded "currentpath"; empty
// for null and for items of other formats.
ZString GetAaxDestination(const ZManagerModel& model, const ZDataItem* item) {
  if (item == nullptr || !Contains(item->GetAttributeText(ZHashedKey("name"), ZString()), "(AAX)"))
    return ZString();
  return ExpandDestinationPlaceholders(model, Required(*item, "destination"));
}

// Narrows the enabled items to those whose folder changed. If the previous definition had the item
// enabled, it stays on only when the old folder is still valid and differs from the new one: old
// "/a" and new "/b" keep it, "/a" twice turns it off. An item not enabled before follows
// applyFormatChanges. previousRoot must not be null when an enabled namesake is passed.
void SelectItemForFolderChange(ZFormatChangeContext& context, ZDataItem& item, const ZDataItem* namesake,
                               bool useNamesake) {
  ZRunContext& runContext = context.selection.model.runContext;
  if (!item.GetAttributeFlag(ZHashedKey("enabled"), false)) return;
  bool keep;
  if (namesake != nullptr && namesake->GetAttributeFlag(ZHashedKey("enabled"), false)) {
    ZString old = GetInstalledFormatFolder(*context.previousRoot, useNamesake ? namesake : nullptr);
    keep = !old.IsEmpty() && !PathsEqual(item.GetAttributeText(ZHashedKey("currentpath"), ZString()), old);
  } else {
    keep = context.selection.applyFormatChanges;
  }
  SetFlag8(item, "enabled", keep);
  if (!keep) return;
  runContext.log.Write(Concat(
      {ZString("  The plugin formats or their folders have changed, installing all installed plugins into "),
       item.GetAttributeText(ZHashedKey("currentpath"), ZString())}));
  ++context.counter;
}

// Turns an item back on when it is off now but was enabled in the previous definition, so that the
// plugins still lying in the old folder stay recorded. Items replaced by arm64x and unsupported
// CLAP items are left off. A null copyItem means that item is the root, whose folder is then read
// from previousRoot.
void KeepUncheckedFormatItem(ZFormatChangeContext& context, ZDataItem& item, const ZDataItem* namesake,
                             const ZDataItem* copyItem) {
  ZRunContext& runContext = context.selection.model.runContext;
  if (item.GetAttributeFlag(ZHashedKey("enabled"), false) || namesake == nullptr ||
      !namesake->GetAttributeFlag(ZHashedKey("enabled"), false))
    return;
  if (item.GetAttributeFlag(ZHashedKey("arm64x"), false) ||
      IsUnsupportedClapItem(context.selection.model.currentPluginVersion, item))
    return;
  ZString folder = GetInstalledFormatFolder(*context.previousRoot, copyItem != nullptr ? namesake : nullptr);
  // AAX items arrive here with an empty folder, since GetInstalledFormatFolder gives none for
  // them. If this finds none either, the item stays off.
  if (folder.IsEmpty()) folder = GetAaxDestination(context.selection.model, copyItem);
  if (folder.IsEmpty()) return;
  SetFlag8(item, "enabled", true);
  SetText(item, "currentpath", folder);
  runContext.log.Write(
      Concat({ZString("  The plugins stay in "), folder, ZString(", the uninstall definition keeps it.")}));
  ++context.counter;
}

// ---- Selection and the uninstall definition -----------------------------------------

bool IsPluginsItem(const ZDataItem& item) {
  return Contains(item.GetAttributeText(ZHashedKey("name"), ZString()), "Plugins");
}

void UpdateSelectedComponentsAndPaths(const ZComponentSelection& selection, ZDataItem& root,
                                      bool uninstalling) {
  ZRunContext& runContext = selection.model.runContext;
  const ZString& version = selection.model.currentPluginVersion;
  const bool clapUnsupported = IsClapUnsupported(version);
  auto flag = [](bool on) { return ZString(on ? "1" : "0"); };
  runContext.log.Write(ZString("  UpdateSelectedComponentsAndPaths"));
  runContext.log.Write(Concat({ZString("  VST Enabled: "), flag(selection.formats.vst)}));
  runContext.log.Write(Concat({ZString("  VST3 Enabled: "), flag(selection.formats.vst3)}));
  runContext.log.Write(Concat({ZString("  AAX Enabled: "), flag(selection.formats.aax)}));
  ZString note;
  if (clapUnsupported)
    note = Concat(
        {ZString(" (not supported by kernel "), version, ZString(", not installed, removed if installed)")});
  runContext.log.Write(Concat({ZString("  CLAP Enabled: "), flag(selection.formats.clap), note}));

  // path is read only when on is true, so callers may pass an empty folder for a format that is
  // off.
  auto enable = [](ZDataItem& item, bool on, const ZString* path) {
    if (on) {
      SetFlag8(item, "enabled", true);
      SetText(item, "currentpath", *path);
    } else {
      SetInt32(item, "enabled", 0);
    }
  };

  // A package that is not a plugins item has no formats to choose from: the root and its copies
  // are all enabled, each at its expanded destination.
  if (!IsPluginsItem(root)) {
    ZString path = ExpandDestinationPlaceholders(selection.model, Required(root, "destination"));
    enable(root, true, &path);
    for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next()) {
      if (!IsCopy(*c)) continue;
      ZString destination = Required(*c, "destination");
      // A copy with "windows" off is expanded without the list of accepted destinations, so it may
      // use other placeholders.
      ZString target = c->GetAttributeFlag(ZHashedKey("windows"), true)
                           ? ExpandDestinationPlaceholders(selection.model, destination)
                           : ExpandPlaceholders(selection.model, destination);
      enable(*c, true, &target);
    }
    return;
  }

  // The root stands for the VST format and its copies for the others. Without a VST folder the
  // root is off even if the format is selected.
  const bool vst = selection.formats.vst && !selection.vstFolder.IsEmpty();
  if (vst)
    enable(root, true, &selection.vstFolder);
  else
    SetInt32(root, "enabled", 0);
  for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (!IsCopy(*c)) continue;
    ZString name = Required(*c, "name");
    const bool isClap = Contains(name, "(CLAP)"), isVst3 = Contains(name, "(VST3)"), isAax = Contains(name, "(AAX)");
    ZString destination = Required(*c, "destination");
    // Expanded before the format is looked at, so an unaccepted destination throws even for a
    // format that is off.
    ZString target = isClap || isVst3 || isAax ? ExpandDestinationPlaceholders(selection.model, destination)
                                               : ExpandPlaceholders(selection.model, destination);
    if (isVst3) {
      ZString folder;
      if (selection.formats.vst3)
        folder = ChooseFormatFolder(runContext, selection.vst3CustomFolder, ZString("VST3"), target, !uninstalling);
      // When VST3 is off, the custom folder is neither validated nor checked for its drive, so a
      // bad one cannot stop the run.
      enable(*c, selection.formats.vst3, &folder);
    } else if (isAax) {
      enable(*c, selection.formats.aax, &target);
    } else if (isClap) {
      // An unsupported CLAP item is off when installing but on when uninstalling, so copies
      // installed earlier can still be removed.
      const bool on = selection.formats.clap && (uninstalling || !clapUnsupported);
      ZString folder;
      if (on) folder = ChooseFormatFolder(runContext, selection.clapCustomFolder, ZString("CLAP"), target, !uninstalling);
      enable(*c, on, &folder);
    } else {
      // A copy that names none of the three formats is not installed with a plugins item.
      SetInt32(*c, "enabled", 0);
    }
  }
  // Has to follow the loop above, because MarkReplacedByArm64x reads the "enabled" values set
  // there. The AAX copies keep theirs.
  if (root.GetAttributeFlag(ZHashedKey("windowsarmaaxonly"), false) &&
      selection.model.nativeArmPackagesUsed && !clapUnsupported) {
    MarkReplacedByArm64x(root);
    for (ZDataItem* c = root.FirstSubItem(); c != nullptr; c = c->Next())
      if (IsCopy(*c) && !Contains(c->GetAttributeText(ZHashedKey("name"), ZString()), "(AAX)"))
        MarkReplacedByArm64x(*c);
  }
}

// Elevated runs use the shared folder both to read and to write, others write to the user's
// folder. A read without rights takes the file that exists, and the user path when neither does.
// Only create makes the folder.
ZString GetUninstallDefinitionPath(const ZComponentSelection& selection, const ZString& packageName,
                                   bool create) {
  ZRunContext& runContext = selection.model.runContext;
  ZString fileName = Concat({packageName, ZString(".state")});
  ZString shared = JoinPath(JoinPath(runContext.productDataFolder, ZString("Uninstall")), fileName);
  ZString user = JoinPath(selection.userUninstallFolder, fileName);
  if (IsElevatedRun()) {
    if (create) ZFile::CreatePathRecursive(ExtractFilePath(shared));
    return shared;
  }
  if (create) {
    ZFile::CreatePathRecursive(selection.userUninstallFolder);
    return user;
  }
  if (!ZFile::Exists(shared)) return user;
  if (!ZFile::Exists(user)) return shared;
  // Both exist when runs with and without rights took turns: the later one is current.
  struct stat a, b;
  // If either time cannot be read, the shared file is used.
  if (::stat(shared.ToUtf8().c_str(), &a) != 0 || ::stat(user.ToUtf8().c_str(), &b) != 0) return shared;
  // Nanoseconds decide within the same second: 10 s + 200 ns is newer than 10 s + 100 ns. Equal
  // times give the shared file.
  const bool userNewer = b.st_mtim.tv_sec > a.st_mtim.tv_sec ||
                         (b.st_mtim.tv_sec == a.st_mtim.tv_sec && b.st_mtim.tv_nsec > a.st_mtim.tv_nsec);
  return userNewer ? user : shared;
}

// Applies only when the effective user is root. lstat looks at the path itself, so a symbolic link
// is refused as not being a regular file. A root-owned file with mode 0644 passes, one with 0664
// is refused for its group write bit.
void CheckFileTrustedByAdministrator(const ZString& path) {
  if (::geteuid() != 0) return;
  struct stat st;
  if (::lstat(path.ToUtf8().c_str(), &st) != 0) return;  // a missing file fails where it is opened
  if (!S_ISREG(st.st_mode) || st.st_uid != 0 || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    ZException::Throw(
        Concat({ZString("The file "), path,
                ZString(" is not used: it does not belong to the administrator or others can change it.")}));
  }
}

void LoadUninstallDefinition(const ZString& path, ZDataItem& tree) {
  // The check comes before the load, so a file it refuses throws here and tree is not filled from
  // it.
  CheckFileTrustedByAdministrator(path);
  LoadDataTreeFromFile(tree, path);
}
