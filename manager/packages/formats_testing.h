// Shared set-up of the format, folder and version mode tests: the model with
// scripted answers, an engine that records the runs it is handed, and the window's
// side counted.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/lock.h"
#include "io/file.h"
#include "manager/packages/engine_request.h"
#include "manager/packages/package_testing.h"
#include "manager/packages/plugin_formats.h"
#include "manager/packages/version_mode.h"
#include "tests/support/scripted_questions.h"

namespace kv::packages_internal {

class RecordingEngine final : public ZPackageRunEngine {
 public:
  std::vector<ZEngineRequest> requests;
  std::function<void()> finished;

  void Start(const ZEngineRequest& request, std::function<void()> done) override {
    requests.push_back(request);
    finished = std::move(done);
  }
};

struct FormatsFixture : TestModel {
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override useQuestions{g_questionsSlot, &questions};
  RecordingEngine engine;
  ZSlot<ZPackageRunEngine>::Override useEngine{g_packageRunEngineSlot, &engine};
  ZPackageRun run;
  ZPluginFormats formats{model, run};
  ZVersionModes modes{model, formats};
  std::vector<std::string> shown;  // "VST3 /path" per folder edit refresh
  int32_t platformTexts = 0;
  int32_t selectorRefreshes = 0;
  int32_t controlsDisabled = 0;
  std::vector<std::string> unselectedTiles;

  FormatsFixture() {
    std::filesystem::create_directories(dir / "user");
    formats.showFolder = [this](const ZString& format, const ZString& folder) {
      shown.push_back(format.ToUtf8() + " " + folder.ToUtf8());
    };
    formats.enableControls = [this](bool enable) {
      if (!enable) ++controlsDisabled;
    };
    modes.updatePlatformText = [this] { ++platformTexts; };
    modes.refreshSelector = [this] { ++selectorRefreshes; };
    modes.showTileUnselected = [this](ZPluginRecord& r) { unselectedTiles.push_back(r.name.ToUtf8()); };
  }

  ZPluginRecord& AddRecord(const char* name, bool installRequested) {
    auto* record = new ZPluginRecord(nullptr);
    record->name = name;
    record->installRequested = installRequested;
    model.pluginRecords.Add(record);
    return *record;
  }
  std::string Setting(const char* key) const {
    const ZVariant* v = model.packageSettings.FindAttribute(ZHashedKey(key));
    return v ? v->AsString().ToUtf8() : "<absent>";
  }
  // The folders of a test are on a fixed disk only where the temporary folder is.
  bool TempOnFixedDisk() const { return FolderDriveType(ZString::FromUtf8(dir.str())) == kDriveFixed; }
};

}  // namespace kv::packages_internal
