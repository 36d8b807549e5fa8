/*
 * Installs one addon file from disk and records the outcome in the log, on the status line and on
 * the addon's item. RunInstallAddon looks the item up by file name if the caller gives none, marks
 * it as being installed, picks the installer by extension and clears the marks again after success
 * or a ZException. The item is optional: without one, the file's base name is shown and no item
 * state is kept.
 */
#include "manager/engine/addon_install.h"

#include <string>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/pack_installer.h"
#include "text/formatter.h"

namespace {

// Takes what follows the last dot, so "Kit.v2.zproduct" gives "zproduct". A name without a dot
// gives an empty string, which matches no known addon type.
ZString Extension(const ZString& fileName) {
  const std::string text = fileName.ToUtf8();
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? ZString() : ZString::FromUtf8(text.substr(dot + 1));
}

ZString BaseName(const ZString& fileName) {
  const std::string text = fileName.ToUtf8();
  const size_t dot = text.rfind('.');
  return dot == std::string::npos ? fileName : ZString::FromUtf8(text.substr(0, dot));
}

// The first match wins, and an item's own URL is tried before its updates. A match on an update
// also makes that update the item's current one, so the look-up changes the model.
ZInstallItem* FindAddonItem(ZManagerModel& model, const ZString& fileName) {
  for (int32_t i = 0; i < model.addonItems.Count(); ++i) {
    ZInstallItem& item = *model.addonItems[i];
    if (ExtractFileName(item.GetUrl()).EqualsNoCase(fileName)) return &item;
    for (ZDataItem* update : item.updateNodes) {
      const ZString url = update->GetRequiredAttribute(ZHashedKey("url")).AsString();
      if (ExtractFileName(url).EqualsNoCase(fileName)) {
        item.currentUpdateNode = update;
        return &item;
      }
    }
  }
  return nullptr;
}

ZString WithName(const char* pattern, const ZString& name) {
  ZString text;
  AssignFromFormatter(text, ZFormatter(pattern).ArgString(name));
  return text;
}

}  // namespace

void RunInstallAddon(ZPackageEngine& engine, ZInstallItem* item, const ZString& path, bool verified) {
  ZRunContext& runContext = engine.runContext;
  ZManagerModel& model = engine.model;
  runContext.log.Write(ZString("\nINSTALLING ").Append(path));
  const ZString fileName = ExtractFileName(path);
  // This comes before any flag is set, so an exception from the look-up leaves nothing to undo.
  if (item == nullptr) item = FindAddonItem(model, fileName);
  engine.SetCurrentItem(item);
  model.itemBeingInstalled = item;
  model.installing.exchange(true);
  ZString name;
  if (item != nullptr) {
    item->SaveState();
    name = item->GetName();
  } else {
    name = BaseName(fileName);
  }
  try {
    engine.SetStatusInfo(WithName("Installing {0}...", name), true, 0.0);
    runContext.log.Write(ZString("  name ").Append(name));
    // Only an existing file of zero bytes is refused here; a missing one goes on to the installer.
    if (ZFile::Exists(path) && ZFile::GetFileSize(path) == 0)
      ZException::Throw(ZString("Addon installation file is empty. ").Append(path));
    const ZString extension = Extension(fileName);
    ZQuestionsAddonDisplay display;
    if (extension.EqualsNoCase(ZString("rabbeckpack"))) {
      runContext.log.Write(ZString("  installing Rabbeck pack"));
      InstallRabbeckPack(display, path, name, verified);
    } else if (extension.EqualsNoCase(ZString("zproduct"))) {
      runContext.log.Write(ZString("  installing product"));
      InstallQuenvarProduct(nullptr, path, display, name);
    } else {
      ZException::Throw(ZString("Unknown addon type ").Append(path));
    }
    runContext.log.Write(ZString("  success"));
    model.itemBeingInstalled = nullptr;
    model.installing.exchange(false);
    engine.SetStatusInfo(WithName("Installation of {0} addon finished successfully.", name), true, 1.0);
    if (item != nullptr) {
      item->MarkInstalled();
      // The addon is already installed at this point. Without this inner catch, a failed save
      // would reach the outer one and be reported as a failed installation.
      try {
        engine.SaveSettingsFiles(0);
      } catch (const ZException&) {
      }
    }
  } catch (const ZException& e) {
    runContext.log.Write(ZString("  Exception ").Append(e.message));
    ZString text;
    AssignFromFormatter(text,
                        ZFormatter("Installation of {0} addon failed. {1}").ArgString(name).ArgString(e.message));
    engine.SetStatusInfo(text, true, 0.0);
    if (runContext.silentMode) NoteRunFailure(runContext, text);
    engine.SetCurrentItem(nullptr);
    model.itemBeingInstalled = nullptr;
    model.installing.exchange(false);
    if (item != nullptr) item->installFailed = true;
  }
  engine.SetCurrentItem(nullptr);
  // Both outcomes pass here, after the item has been marked as installed or failed.
  if (item != nullptr) item->SaveState();
}
