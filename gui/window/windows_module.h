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

// Builds the module's style from a definition and the style settings; the style
// library registers it. Returns null (status below 0) when none can be built.
class ZStyleBuilder {
 public:
  virtual ~ZStyleBuilder() = default;
  virtual ZStyle* BuildStyle(ZDataItem* definition, int32_t& status) = 0;
  virtual void OpenStyleSettingsDialog(uint8_t defaultChoice) = 0;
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
  int32_t StyleStatus() const { return styleStatus_; }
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
