#include "manager/engine/addon_requests.h"

#include <thread>
#include <vector>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "io/outside_file.h"
#include "manager/engine/package_engine.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"

const char kAddonRequestFileName[] = "AddonsInstall.xml";
// A list of addon names; a file far larger is no request.
constexpr int64_t kMaxAddonRequestSize = 1 << 20;

namespace {

// Accents and ASCII case ignored, as addon names are compared everywhere.
bool SameName(const ZString& a, const ZString& b) {
  return a.Length() == b.Length() && a.CompareRangeNoCase(0, b, 0) == 0;
}

}  // namespace

ZString ReadAddonRequirements(ZStream& in) {
  ZDataItem root;
  root.Load(in);
  return root.GetAttributeText(ZHashedKey("Requirements"), ZString());
}

int32_t MarkRequestedAddons(ZManagerModel& model, const ZString& requirements,
                            const std::function<void(const ZString&)>& log) {
  ZStringArray names;
  requirements.Split(u';', names);
  int32_t marked = 0;
  for (ZInstallItem* item : model.addonItems) {
    const ZString name = item->GetName();
    const ZString name2 = ZDataItem::OrEmpty(item->definition).GetAttributeText(ZHashedKey("name2"), name);
    for (int32_t i = 0; i < names.Count(); ++i) {
      if (!SameName(names[i], name) && !SameName(names[i], name2)) continue;
      if (item->row == nullptr || !item->IsCompatibleWithPluginVersion()) continue;
      item->MarkNotInstalled();
      item->download = true;
      item->failedAttempts = 0;
      item->installFailed = false;
      item->install = true;
      item->SaveState();
      names.RemoveAt(i);
      ++marked;
      if (log) log(ZString("Requesting install for: ").Append(name));
      break;
    }
  }
  return marked;
}

void ZPackageEngine::ProcessAddonsInstallFile() {
  if (runContext.silentMode || addonRequestStuck) return;
  const ZString folder = runContext.userDataFolder;
  const ZString path = JoinPath(folder, ZString(kAddonRequestFileName));
  if (!ZFile::PathExists(path)) return;
  runContext.log.Write(ZString("\nAddonsInstall.xml exists."));
  // The worker touches no control: the GUI side's tick shows the page.
  if (std::this_thread::get_id() != guiThread)
    posts.showAddonsPage.exchange(true);
  else if (showAddonsPage)
    showAddonsPage();

  auto report = [this](const char* what, const ZString& message) {
    const ZString text = ZString(what).Append(message);
    runContext.log.Write(text);
    ShowDialogFromWorker(text, false, ZString(), ZString(), ZString(), 1, false, ZString());
  };
  ZString requirements;
  try {
    std::vector<uint8_t> bytes;
    ReadOutsideFile(path, kMaxAddonRequestSize, bytes);
    ZMemoryStream in;
    in.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    requirements = ReadAddonRequirements(in);
  } catch (const ZException& e) {
    report("Cannot load file AddonsInstall.xml ", e.message);
  }
  // Removed whether or not it could be read, so a bad file is not read at every idle step.
  try {
    ZFile::DeleteInsideFolder(folder, ZString(kAddonRequestFileName));
  } catch (const ZException& e) {
    report("Cannot delete file AddonsInstall.xml ", e.message);
    addonRequestStuck = true;
  }
  runContext.log.Write(ZString("List of addons to install: ").Append(requirements));
  try {
    MarkRequestedAddons(model, requirements, [this](const ZString& line) { runContext.log.Write(line); });
  } catch (const ZException&) {
    // The marks made so far stand; the worker saves them when it next runs idle.
  }
}
