// The preset bar of a control that owns a ZPresetManager: header buttons on the
// control (Presets, Previous, Next, Random, Save, Create), the clipboard pair (Copy,
// Paste), the Random button that builds new settings out of the presets, the
// presets menu and the presets window that the Presets button toggles.
//
//   presets.SetSource(this, ZString("zcolor"), this, ZString());
//   CreatePresetButtons(presets, this, 1, false, true, true);
//   CreateClipboardButtons(presets, this);
//
// The header sorts the buttons by their order (156 Presets .. 161 Create, 165 the
// clipboard pair, 166 Random settings), whatever the order they were made in.
//
// Pitfalls:
//  - The manager owns the bar's link (its ZPresetManagerView) and the presets
//    window; the buttons belong to their controls. Either may go first: a button
//    that goes leaves the bar, a manager that goes disarms its buttons.
//  - Clicks pass the control that carries the button as the parent of dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/event.h"
#include "gui/window/control.h"
#include "gui/window/header_button.h"
#include "presets/preset_manager.h"

class ZPresetBar;
class ZPresetsWindow;

// Every header button the bar functions make: it tells its bar when it goes.
class ZPresetBarButton : public ZHeaderButton {
 public:
  ~ZPresetBarButton() override;
  ZPresetBar* bar = nullptr;
};

// The Presets button, which also holds its manager.
class ZPresetButton : public ZPresetBarButton {
 public:
  ZPresetManager* manager = nullptr;
};

// Bits of a bar button's flags, as the header button reads them.
namespace zpresetbar {
constexpr uint8_t kNoBackground = 0x02;   // cleared on the Presets button
constexpr uint8_t kLastOfGroup = 0x04;    // the last button of a bar, Paste, Random settings
constexpr uint8_t kShowsText = 0x20;      // the Presets button that shows the preset's name
// moreFlags bit: the manager has a preset source (a name or a path).
constexpr uint8_t kHasSource = 0x08;
// Width limits of the Presets button that shows the preset's name.
constexpr int32_t kNameMinWidth = 100;
constexpr int32_t kNameMaxWidth = 320;
// The presets menu's own entries.
constexpr int64_t kMenuAdd = 100000;
constexpr int64_t kMenuPresets = 100001;
constexpr int64_t kMenuEdit = 100002;
// The most presets the menu lists.
constexpr int32_t kMenuPresetLimit = 100;
}  // namespace zpresetbar

// The GUI side of one manager: its bar buttons and its presets window.
class ZPresetBar : public ZPresetManagerView, public ZEventReceiver {
 public:
  explicit ZPresetBar(ZPresetManager& manager);
  ~ZPresetBar() override;

  void UpdatePresetButton() override;
  void CloseWindow() override;
  void LayOutBoundControl() override;

  void Adopt(ZPresetBarButton* button);
  void Forget(ZPresetBarButton* button);
  // The window destroyed by others (its owner going), or the menu's parent gone.
  void OnControlDestroyed(ZEventArgs24* args);

  ZPresetManager& manager;
  ZPresetButton* presetsButton = nullptr;
  std::vector<ZPresetBarButton*> buttons;  // in creation order
  ZPresetsWindow* window = nullptr;        // owned
  ZControl* menuParent = nullptr;
  // Alive while the bar is: menus and posted work check it before they act.
  std::shared_ptr<ZPresetBar*> alive;
};

// The manager's bar link, made on first use.
ZPresetBar& PresetBarOf(ZPresetManager& manager);

// The bar: Presets, then with navigation Previous and Next, with random Random, with
// navigation and the name shown Save (only with g_secretFeatures) and Create. In
// menu mode the Presets button opens the presets menu instead of the window.
ZPresetButton* CreatePresetButtons(ZPresetManager& manager, ZControl* parent, int32_t showName, bool menuMode,
                                   bool random, bool navigation);
void CreateClipboardButtons(ZPresetManager& manager, ZControl* parent);
// Its click builds random settings (ZPresetManager::BuildRandomSetting) only with connect.
ZHeaderButton* CreateRandomButton(ZPresetManager& manager, ZControl* parent, bool withText, bool connect);

// The first 100 presets directly under the root, then Add, Presets and (withEdit) Edit.
void ShowPresetsMenu(ZPresetManager& manager, ZControl* parent, bool withEdit);
// What a choice of the menu does: a preset's position, or one of the kMenu ids.
void OnPresetsMenu(ZPresetManager& manager, int64_t id);
// Closes a shown presets window (false), else opens a new one (true).
bool ToggleWindow(ZPresetManager& manager, ZControl* parent, bool show);
// The owner's settings as clipboard text: XML with Alt held, else the compact "$" form.
bool ClipboardCopy(ZPresetManager& manager, ZControl* parent);
bool ClipboardPaste(ZPresetManager& manager, ZControl* parent);

// Fills the colour editor's preset bar hook; the program calls it at start-up.
void RegisterPresetGui();
