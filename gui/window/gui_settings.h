// The process-wide GUI and engine settings of "GPU.xml" (the root item "GPU", one
// attribute per setting that differs from its default; attributes this program does
// not know stay in the file).
//
//   ZDataItem root;  LoadDataTreeFromFile(root, path);
//   GuiSettings::Exchange(0, root);   // read: the globals take the values
//   GuiSettings::Exchange(1, root);   // write: defaults are removed, others set
#pragma once

#include <cstdint>

#include "core/string.h"

class ZDataItem;

struct ZGuiSettings {
  int32_t enable = 1;  // 0 CPU drawing, 1 OpenGL, 2 OpenGL without frame-buffer objects
  bool hdpi = true;
  int32_t fps = 40;
  bool enablePluginKeyboardInput = true;
  bool enableScrollingWithoutCtrl = false;
  bool forwardPluginKeyboardInput = true;
  bool pluginSleepOnSilence = true;
  bool checkForUpdates = true;
  bool saturationAntialiasing = true;
  int32_t samplePreloadingLength = 1;
  int32_t sampleMaxMemory = 4000;
  bool sampleMinimizeSize = true;
  int32_t parallelLoadingThreads = 2;
  int32_t realtimeThreads = 4;
  ZString sampleRoot;
  bool tabletMode = false;
  bool usePerformanceCores = true;
  bool colorize = true;
  bool colorizePanels = true;
  bool defaultCollapsePluginToolbar = true;
  bool silenceWhenBusy = false;
  bool rightClickDefault = false;
  bool storeResampledFiles = true;
  // Read only, 0 when absent.
  int32_t doc = 0, compatibilityCheck = 0, secretFeatures = 0, testFeatures = 0, toolbarAlways = 0;
};
extern ZGuiSettings g_guiSettings;
// The default of "SampleRoot"; the manager's main window sets it.
extern ZString g_defaultSampleFolder;

namespace GuiSettings {
// Bit 0 of mode set writes the globals into the item; clear reads them from it.
void Exchange(int32_t mode, ZDataItem& item);
// "GPU.xml" in the user data folder (copied from the global one when only that exists).
ZString FilePath();
// Writes the globals into "GPU.xml": unknown keys and "Doc" stay; a failed save throws.
void Save();
// "Doc", "CompatibilityCheck", "SecretFeatures", "TestFeatures", "ToolbarAlways".
void ReadExtraKeys(ZDataItem& item);
// 1000 / FPS with FPS held to 1..1000.
int32_t TimerInterval();
int32_t DefaultParallelLoadingThreads(int32_t processors);
int32_t DefaultRealtimeThreads(int32_t processors);
}  // namespace GuiSettings
