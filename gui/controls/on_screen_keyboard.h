// ZOnScreenKeyboard: a panel of clickable keys that types into an edit, for users
// without a physical keyboard. The keys follow the edit's input filter: letters only
// where letters are allowed, digits and number signs where numbers are, the symbol
// rows only where every kind of character is.
//
//   ZOnScreenKeyboard* keys = edit->CreateKeyboardPanel(dialog);   // types into edit
//   layout->AddControlAndResetPlacement(keys);
//
// Pitfall: key clicks hand their records straight to the target's OnEvent, so the
// target need not hold the focus.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/event.h"
#include "graphics/core/alpha_mask.h"
#include "gui/controls/check_box.h"
#include "gui/window/control.h"

class ZButton;
class ZInputFilter;
class ZLayout;

class ZOnScreenKeyboard : public ZControl {
 public:
  // A null filter accepts everything.
  ZOnScreenKeyboard(ZControl* parent, const ZString& id, const ZInputFilter* filter, bool multiLine);

  // One row of character keys in the panel; keys the filter refuses are disabled.
  void AddKeyRow(ZControl* panel, const ZString& keys, const ZInputFilter* filter, int32_t leftMargin,
                 int32_t rightMargin);
  void OnCharKey(ZEventArgs32* args);
  void OnSpecialKey(ZEventArgs32* args);
  bool AutoCaps() const { return autoCaps != 0; }
  bool CapsLock() const { return capsLock != 0; }
  // The key code of a key button; 0 for other controls.
  int32_t KeyCode(const ZControl* key) const;

  // The caps check boxes' states; at most one is set (the group's "Disabled" box
  // keeps its own).
  uint8_t autoCaps = 1;
  uint8_t capsLock = 0;
  ZLayout* editorLayout = nullptr;
  ZLayout* buttonLayout = nullptr;
  ZControl* target = nullptr;

 private:
  ZButton* AddKey(ZControl* parent, const ZString& id, const ZContentRef& content, int32_t code, bool special);
  uint8_t Modifiers() const;
  ZCheckBoxGroup capsGroup_;
  bool symbolsFolded_ = true;
  ZAlphaMask enterIcon_;
  ZAlphaMask backspaceIcon_;
  std::unordered_map<const ZControl*, int32_t> keyCodes_;
};

// Content with a text and a mask icon tinted in icon colour 1 at its left.
ZContentRef ContentFromIconMask(const ZString& text, ZAlphaMask* mask);
