// The style library's part of the window system's start: the builder it
// registers, which gives each module its style (see ZStyleBuilder).
//
//   RegisterStyles();                  // once, at program start
//   module.StartGui();                 // the module's style is built now
//
// Pitfalls:
//  - The styles window belongs to the style windows' code: it registers its
//    opener in g_styleDialogSlot; without one the dialog request does nothing.
#pragma once

#include <cstdint>

#include "core/slot.h"

class ZControl;
class ZDataItem;
class ZStream;
class ZTexturedStyle;
class ZWindowsModule;

class ZStyleDialogOpener {
 public:
  virtual ~ZStyleDialogOpener() = default;
  virtual void OpenStyleSettingsDialog(ZWindowsModule& module, uint8_t defaultChoice) = 0;
  // The textured style's configuration window (ZTexturedStyle::CreateConfigurationWindow).
  virtual ZControl* CreateTexturedStyleWindow(ZControl* parent, ZTexturedStyle* style) {
    (void)parent, (void)style;
    return nullptr;
  }
};
extern ZSlot<ZStyleDialogOpener> g_styleDialogSlot;

// The built-in style with the overrides merged into its definition; when that
// fails, or for a module that has a style already (which gets an exclusive copy
// first), the style the settings file names. Throws when no style builds.
void CreateModuleStyle(ZWindowsModule& module, ZDataItem* overrides);
void RegisterStyles();
// A style settings tree from a stream (any stored form, under the inflate limit);
// a wrapped tree gives its "V18" part. True when it was wrapped. A failure leaves
// the item as it was.
bool LoadStyleSettingsTree(ZDataItem& item, ZStream& in);
// What RegisterStyles puts in the window system's builder slot.
class ZStyleBuilder;
ZStyleBuilder& TexturedStyles();
