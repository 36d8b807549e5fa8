// ZWindowsModule: the module of a program with a GUI. Constructing it makes the
// one ZWindows exist (or adds a use of it); StartGui installs the window system,
// makes the root control above every window and gives the module its style;
// destroying it closes the module's windows and releases its use.
//
//   struct App : ZWindowsModule { int32_t Run() override { StartGui(); ...; return 0; } };
#pragma once

#include <memory>

#include "app/module.h"
#include "gui/window/gui_globals.h"
#include "gui/window/native_window_system.h"

class ZControl;
class ZDataItem;
class ZStyle;
class ZWindowsModule;

// What the style library does for the window system; it registers itself.
class ZStyleBuilder {
 public:
  virtual ~ZStyleBuilder() = default;
  // Gives the module its style: the built-in one with the overrides the first time,
  // else (and when that fails) one made from the style settings; a module that
  // already has a style gets an exclusive copy first. Throws when nothing builds.
  virtual void BuildStyle(ZWindowsModule& module, ZDataItem* overrides) = 0;
  // A new, empty style of the product's class.
  virtual ZStyle* NewStyle() = 0;
  // The styles window of the module's style, on its root control, modally.
  virtual void OpenStyleSettingsDialog(ZWindowsModule& module, uint8_t defaultChoice) = 0;
};
extern ZSlot<ZStyleBuilder> g_styleBuilderSlot;

class ZWindowsModule : public ZModule {
 public:
  ZWindowsModule();
  ~ZWindowsModule() override;

  // Any argument may be null. Returns this module, or null when the style settings
  // dialog was opened instead. A failure is reported ("Could not initialize the GUI
  // subsystem.") and passes on.
  ZWindowsModule* StartGui(ZDataItem* styleDefinition = nullptr, ZStyle* style = nullptr,
                           std::unique_ptr<ZNativeWindowSystemCore> windowSystem = nullptr);
  void CloseZWindows();
  void CreateStyle(ZDataItem* definition);

  ZControl* RootControl() const { return root_; }
  ZStyle* Style() const { return style_; }
  // Takes over one use of the style the caller holds (null: none).
  void SetStyle(ZStyle* style) { style_ = style; }
  // Where the style settings came from: 1 the module's own file, 0 the shared
  // file, -1 they failed to load.
  int32_t StyleStatus() const { return styleStatus_; }
  void SetStyleStatus(int32_t status) { styleStatus_ = status; }

  // --- the style settings file "StyleSettingsV13.cfg" ---
  // In the module's own sub-folder of its user data folder (named after its
  // executable), or at the top of that folder (the shared file).
  ZString GetStyleSettingsPath(bool perModule) const;
  // Loads the module's file when it uses one and it exists, else the shared one;
  // true when the caller is to merge its own overrides over what was read. Errors
  // of the load pass on; an old file is rewritten in the current layout.
  bool ReadStyleSettings(ZDataItem& item);
  // True when the file is flat and names a style that only the new format has.
  bool LoadStyleSettingsFile(ZDataItem& item, const ZString& path);
  void WriteStyleSettingsFile(const ZDataItem& item, const ZString& path);
  bool IsNewFormatOnlyStyle(const ZString& name);
  void GetStyleConfiguration(ZDataItem& item);
  // perModule -1: the module's own choice.
  void SaveStyleSettings(int32_t perModule = -1);
  bool perModuleStyleSettings = true;
  // Cleared once a creation read the settings.
  bool styleSettingsUnread = true;
  // The window that alone takes input while set (shared by every module).
  ZControl* ExclusiveInputControl() const { return g_guiGlobals.exclusiveInputControl; }
  void SetExclusiveInputControl(ZControl* c) { g_guiGlobals.exclusiveInputControl = c; }
  uint8_t styleDialogDefault = 1;
  bool openStyleDialogOnFailure = false;
  ZControl* contextMenu = nullptr;  // owned

 private:
  ZControl* root_ = nullptr;  // owned
  ZStyle* style_ = nullptr;   // one use held
  int32_t styleStatus_ = 0;
};
