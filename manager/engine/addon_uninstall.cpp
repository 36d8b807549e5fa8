/*
 * Removes addons by working through their installation logs. RunUninstallAddons walks the flagged
 * roots, loads the log that stands at the same index in fileNames, and hands its sections to
 * UninstallLogSection, which deletes files first and folders last. An AddonUninstallContext of
 * references carries the error text and the running progress between the two, so progress goes on
 * across sections and addons. The log itself is deleted after its sections are done.
 */
#include "manager/engine/addon_uninstall.h"

#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "text/formatter.h"

namespace {

// Upper bound, in ZString length, on the problems collected while one addon is removed; the rest
// of the text is cut off.
constexpr int32_t kMaxErrorText = 262144;

const ZHashedKey kUninstallFlag("uninstallflag");
const ZHashedKey kCount("count");
const ZHashedKey kName("name");
const ZHashedKey kPluginId("PluginID");

int32_t IntOr(const ZDataItem& item, const ZHashedKey& key, int32_t fallback) {
  const ZVariant* v = item.FindAttribute(key);
  return v != nullptr ? v->AsInt() : fallback;
}

// Looks at direct children and takes the first match, ignoring case; null when the log has no such
// section.
ZDataItem* SectionNamed(const ZDataItem& log, const char* name) {
  for (ZDataItem* s = log.FirstSubItem(); s != nullptr; s = s->Next())
    if (s->Name().EqualsNoCase(ZString(name))) return s;
  return nullptr;
}

ZString WithName(const char* pattern, const ZString& name) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgString(name));
  return text;
}

// The section's base folder; empty when it cannot be resolved (nothing is removed).
ZString BaseFolder(const char* section, const ZString& pluginId, ZString& errors) {
  // A folder lookup that throws adds its message to errors and falls through to the empty result,
  // so the addon's other sections still run.
  try {
    const ZString s(section);
    if (s == ZString("Samples")) return GetSampleRoot();
    if (s == ZString("Rabbeck")) return ReadRabbeckConfig();
    if (s == ZString("Quenvar")) return GetProductDevicesFolder(ZString("Quenvar"), false);
    if (s == ZString("Devices")) return GetProductDevicesFolder(pluginId, false);
    if (s == ZString("Ostrix")) return GetProductDevicesFolder(ZString("Ostrix"), false);
  } catch (const ZException& e) {
    errors.Append(e.message).Append("\n");
  }
  return ZString();
}

// The separator is found in UTF-8 bytes, but Mid takes a ZString length, so the text before it is
// converted back to be measured. "A/B/C" gives 3, a bare "A" gives -1.
int32_t LastSeparator(const ZString& path) {
  const std::string text = path.ToUtf8();
  const size_t at = text.find_last_of("/\\");
  return at == std::string::npos ? -1 : static_cast<int32_t>(ZString::FromUtf8(text.substr(0, at)).Length());
}

}  // namespace

void UninstallLogSection(AddonUninstallContext& context, const ZString& baseFolder, const ZDataItem& section) {
  std::vector<ZString> folders;
  for (ZDataItem* entry = section.FirstSubItem(); entry != nullptr; entry = entry->Next()) {
    const bool isFile = entry->Name().EqualsNoCase(ZString("file"));
    const bool isDir = entry->Name().EqualsNoCase(ZString("dir"));
    if (!isFile && !isDir) continue;
    const ZString v = entry->Value().AsString();
    // An unsafe folder entry is passed over silently, an unsafe file entry goes into the report.
    if (!IsSafeRelativePath(v)) {
      if (isFile) context.errors.Append("Invalid path ").Append(v).Append(" in the installation log, skipped.\n");
      continue;
    }
    if (isDir) {
      folders.push_back(v);
      continue;
    }
    // Counted before the existence check, so a file that is already gone still moves the progress
    // and is no error.
    context.progress += context.step;
    context.engine.SetStatusInfo(WithName("Uninstalling {0}...", context.name), true, context.progress);
    if (!ZFile::PathExists(JoinPath(baseFolder, v))) continue;
    try {
      ZFile::DeleteInsideFolder(baseFolder, v);
    } catch (const ZException& e) {
      context.errors.Append(e.message).Append("\n");
    }
  }
  // Walked from the last logged folder to the first, so a subfolder logged after its parent goes
  // before it. After "A/B/C" is deleted, "A/B" and then "A" are tried, until a delete fails or a
  // folder is missing. An "A" that comes later in the walk is then simply not found.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    ZString cur = *it;
    for (;;) {
      if (!ZFile::PathExists(JoinPath(baseFolder, cur))) break;
      try {
        ZFile::DeleteInsideFolder(baseFolder, cur);
      } catch (const ZException&) {
        break;  // not empty, or not ours to remove
      }
      const int32_t at = LastSeparator(cur);
      // -1 means that no parent is left, 0 that the path began with a separator; neither leaves a
      // name to try.
      if (at <= 0) break;
      cur = cur.Mid(0, at);
    }
  }
}

void RunUninstallAddons(ZPackageEngine& engine, ZPtrArray<ZDataItem>& roots, ZStringArray& fileNames) {
  try {
    int64_t total = 0;
    // The range 0 to 1 is shared out by count: counts of 30 and 10 give a step of 1/40, or 0.025 a
    // file. A flagged root without a count weighs 1000.
    for (int32_t i = 0; i < roots.Count(); ++i)
      if (IntOr(*roots[i], kUninstallFlag, 0) != 0) total += IntOr(*roots[i], kCount, 1000);
    double step = total > 0 ? 1.0 / static_cast<double>(total) : 0.0;
    double progress = 0.0;
    const ZString logFolder = GetInstallLogPath();
    for (int32_t i = 0; i < roots.Count(); ++i) {
      const ZDataItem& root = *roots[i];
      if (IntOr(root, kUninstallFlag, 0) == 0) continue;
      ZString name = root.GetRequiredAttribute(kName).AsString();
      const ZString pluginId = root.GetAttributeText(kPluginId, ZString("Quenvar"));
      ZString errors;
      // An index past the names, an unsafe name or a missing log skips the addon without a report,
      // and its items keep their state.
      if (i >= fileNames.Count() || !IsSafeRelativePath(fileNames[i])) continue;
      const ZString& logName = fileNames[i];
      if (!ZFile::Exists(JoinPath(logFolder, logName))) continue;
      ZDataItem log;
      try {
        LoadDataTreeFromFile(log, JoinPath(logFolder, logName));
      } catch (const ZException& e) {
        engine.addonUninstallErrors.Append(name).Append(":\n").Append(e.message).Append("\n");
        continue;
      }
      AddonUninstallContext context{errors, progress, step, engine, name};
      // The "Devices" section is looked up only when the log has no "Quenvar" section; its base
      // folder then depends on the root's PluginID.
      const ZDataItem* devices = SectionNamed(log, "Quenvar");
      const char* devicesName = "Quenvar";
      if (devices == nullptr) {
        devices = SectionNamed(log, "Devices");
        devicesName = "Devices";
      }
      const std::pair<const char*, const ZDataItem*> sections[] = {
          {"Samples", SectionNamed(log, "Samples")},
          {"Rabbeck", SectionNamed(log, "Rabbeck")},
          {devicesName, devices},
          {"Ostrix", SectionNamed(log, "Ostrix")},
      };
      for (const auto& [sectionName, section] : sections) {
        if (section == nullptr) continue;
        const ZString base = BaseFolder(sectionName, pluginId, errors);
        if (!base.IsEmpty()) UninstallLogSection(context, base, *section);
      }
      try {
        ZFile::DeleteInsideFolder(logFolder, logName);
      } catch (const ZException& e) {
        errors.Append(e.message).Append("\n");
      }
      // Reached even when files or the log could not be deleted: the problems go into the report,
      // but items with this name, case ignored, are marked all the same.
      for (int32_t k = 0; k < engine.model.addonItems.Count(); ++k) {
        ZInstallItem& item = *engine.model.addonItems[k];
        if (item.GetName().EqualsNoCase(name)) item.MarkNotInstalled();
      }
      if (!errors.IsEmpty()) {
        if (errors.Length() > kMaxErrorText) errors = errors.Mid(0, kMaxErrorText);
        engine.addonUninstallErrors.Append(name).Append(":\n").Append(errors).Append("\n");
        engine.SetStatusInfo(WithName("Uninstallation of {0} completed.", name), true, 1.0);
      } else {
        engine.SetStatusInfo(WithName("Uninstallation of {0} completed successfully.", name), true, 1.0);
      }
    }
  } catch (const ZException& e) {
    // An exception that gets this far ends the loop, so the addons after it are not handled; the
    // settings are still saved below.
    engine.addonUninstallErrors.Append(e.message).Append("\n");
  }
  if (roots.Count() > 1)
    engine.SetStatusInfo(ZString("Uninstallation of all items completed successfully."), true, 1.0);
  try {
    engine.SaveSettingsFiles(0);
  } catch (const ZException&) {
  }
}

bool ContainsFiles(const ZString& path) {
  ZStringArray names;
  ZFile::GetFileListRecursed(false, true, path, ZString(), true, names, nullptr, nullptr);
  return !names.IsEmpty();
}

// Empty subfolders do not count as content and go with the tree. counter may be null and rises
// only after a successful delete; a failed delete is logged, not thrown.
void RemoveEmptyAaxBundle(ZRunContext& runContext, int32_t* counter, const ZString& bundlePath) {
  if (ContainsFiles(bundlePath)) return;
  try {
    ZFile::DeleteDirectoryTree(bundlePath);
    if (counter != nullptr) ++*counter;
  } catch (const ZException& e) {
    runContext.log.Write(
        ZString("Cannot remove the empty AAX bundle ").Append(bundlePath).Append(". ").Append(e.message));
  }
}
