// What the settings page's controls do, apart from the controls: the plug-in format
// switches and folders (over ZPluginFormats), the sampler's factory instruments, the
// GPU switch and the two clears of downloaded packages. The page (settings_page.h)
// reads its controls, calls these and shows what they leave in formats.checked.
//
// Pitfalls:
//  - GUI thread only. Questions and boxes go through the question interface.
//  - A format switch has written its new state into formats.checked before
//    OnPluginFormatChange runs; a refused change is put back there.
//  - Packages and addon files are deleted only while nothing downloads, installs or
//    runs; the deletes are confined to their folders (a link goes, never its target).
#pragma once

#include <cstdint>
#include <functional>

#include "core/string.h"

class ZManagerModel;
class ZPackageEngine;
class ZPluginFormats;
struct ZRunContext;

enum class ZPluginFormat : int32_t { kVst = 0, kVst3 = 1, kAax = 2, kClap = 3 };

class ZSettingsActions {
 public:
  ZSettingsActions(ZManagerModel& model, ZPluginFormats& formats, ZPackageEngine& engine);

  // ---- formats and folders ------------------------------------------------------------
  void OnPluginFormatChange(ZPluginFormat sender);
  void OnVstFolderChange(const ZString& folder);
  void OnVstFolderDefault();
  void OnVst3FolderChange(const ZString& folder);
  void OnVst3FolderDefault();
  void OnClapFolderChange(const ZString& folder);
  void OnClapFolderDefault();
  // The standard VST folder; the VST3 and CLAP folders their fields show.
  ZString StandardVstFolder() const;
  ZString ShownVst3Folder() const;
  ZString ShownClapFolder() const;

  // ---- factory instruments and GPU -------------------------------------------------------
  // checked: the box's new state; returns the state the box is to show.
  bool OnQuenvarFactoryInstrumentsChange(bool checked);
  bool OnGpuAccelerationChange(bool checked);
  // The stored "GPUEnabled", with its default (off on ARM machines).
  bool StoredGpuEnabled() const;

  // ---- downloaded packages ---------------------------------------------------------------
  void OnClearPluginPackages();
  void OnClearAddonPackages();

  // Whether a package run, a transfer, an installation or an offline-data run is
  // going on.
  bool IsBusy() const;

  ZManagerModel& model;
  ZPluginFormats& formats;
  ZPackageEngine& engine;
  ZRunContext& runContext;

  // The window's side: "Uninstall all" without its own question; the close request
  // (true when the window agreed and closes); the offline state of the controls.
  std::function<void()> uninstallAll;
  std::function<bool()> closeWindow;
  std::function<void()> updateOfflineModeControls;
};
