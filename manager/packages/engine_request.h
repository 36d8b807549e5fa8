// What a run asks of the installation engine, which the run above provides: the
// window's format and folder runs start through g_packageRunEngineSlot.
#pragma once

#include <cstdint>
#include <functional>

#include "core/array.h"
#include "core/slot.h"
#include "core/string.h"
#include "manager/packages/plugin_formats.h"

// One request: a silent one (install or uninstall the listed plug-ins, or all), or a
// run of the main window over the packages' own requests.
struct ZEngineRequest {
  bool uninstall = false;
  bool allPlugins = false;
  ZStringArray plugins;
  // A run of the main window over the packages' own requests instead (kNone: the
  // silent request above): install or change, or update. The formats it installs,
  // and whether it moves the plug-ins whose format or folder changed.
  ZRunKind runKind = ZRunKind::kNone;
  ZFormatSet formats;
  bool applyFormatChanges = false;
};

class ZPackageRunEngine {
 public:
  // Starts the worker on the request; finished runs on the worker when it is done.
  virtual void Start(const ZEngineRequest& request, std::function<void()> finished) = 0;

 protected:
  ~ZPackageRunEngine() = default;
};

extern ZSlot<ZPackageRunEngine> g_packageRunEngineSlot;
