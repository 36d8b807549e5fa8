/*
 * Builds a panel of button keys that type into a target control, and gives the edit a window
 * holding such a panel. The constructor picks the key groups from the filter's class bits, and
 * AddKey records each button's code in keyCodes_ and connects a click handler. The handlers look
 * the code up by sender and pass events straight to the target's OnEvent, doing nothing while
 * there is no target. In the window the target is a second edit, copied back to the first when the
 * window closes.
 */
#include "gui/controls/on_screen_keyboard.h"

#include <algorithm>

#include "gui/controls/button.h"
#include "gui/controls/collapsible_container.h"
#include "gui/controls/edit.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control_tree.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/top_level_window.h"
#include "text/search_filter.h"

namespace {

// Letters, digits, number signs, letters again, other symbols.
constexpr uint8_t kLetters = 0x01, kDigits = 0x02, kNumberSigns = 0x04, kMoreLetters = 0x08, kSymbols = 0x10;

ZControl* PlainPanel(ZControl* parent, const char* id) {
  auto* p = new ZControl(parent, ZString(id));
  p->flags.tabStop = false;
  return p;
}

ZContentRef TextContent(const ZString& text) {
  ZContentRef r;
  ZContentRef::FromText(r, text, 0x18);
  return r;
}

}  // namespace

ZContentRef ContentFromIconMask(const ZString& text, ZAlphaMask* mask) {
  ZContentRef r;
  ZContentRef::FromText(r, text, 0x18);
  ZContent& c = r.MakeWritable();
  c.SetMaskBitmap(mask);
  c.iconColourIndex = 1;
  c.iconPosition = 1;
  return r;
}

ZOnScreenKeyboard::ZOnScreenKeyboard(ZControl* parent, const ZString& id, const ZInputFilter* filter,
                                     bool multiLine)
    : ZControl(parent, id) {
  SetControlType(ZControlType::kEmpty);
  // The default 0x17 sets letters, digits, number signs and symbols, so without a filter each
  // group is built. Either letter bit brings the letter panel, but the symbol rows need all three
  // of their bits: classes of 0x02 alone give the digit panel and no symbols.
  uint8_t classes = 0x17;
  if (filter) filter->GetKeyboardKind(classes);
  const bool letters = (classes & (kLetters | kMoreLetters)) != 0;
  const bool digits = (classes & kDigits) != 0;
  const bool symbols = (classes & (kDigits | kNumberSigns | kSymbols)) == (kDigits | kNumberSigns | kSymbols);

  ZLayout* keyLayout;
  // The part that gets the object layout differs by mode: the editor when multi-line, the keys
  // when single-line. The other one is put at a side.
  if (multiLine) {
    buttonLayout = new ZSideLayout(this, ZSideLayout::kBottom);
    keyLayout = new ZSideLayout(this, ZSideLayout::kBottom);
    editorLayout = new ZObjectLayout(this, ZObjectLayout::kHorizontal);
  } else {
    editorLayout = new ZSideLayout(this, ZSideLayout::kTop);
    buttonLayout = new ZSideLayout(this, ZSideLayout::kBottom);
    keyLayout = new ZObjectLayout(this, ZObjectLayout::kHorizontal);
  }
  // The masks are members because the Backspace and Enter contents are handed their addresses,
  // which must stay good as long as the buttons show them.
  enterIcon_.Load(kv::gui_internal::kEnterIconData, kv::gui_internal::kEnterIconSize, false);
  backspaceIcon_.Load(kv::gui_internal::kBackspaceIconData, kv::gui_internal::kBackspaceIconSize, false);

  auto spacer = [&] {
    auto* s = PlainPanel(this, "spacer");
    s->minClientSize = {8, 8};
    s->layoutRatio = {0, 0};
    keyLayout->AddControlAndResetPlacement(s);
  };
  if (letters) {
    auto* panel = PlainPanel(this, "Letters");
    panel->layoutRatio.x = 10;
    new ZObjectLayout(panel, ZObjectLayout::kVertical);
    keyLayout->AddControlAndResetPlacement(panel);
    // The rows hold 10, 9 and 7 keys, so the margins grow from 0 to 20 to 50 in total and set the
    // shorter rows in.
    AddKeyRow(panel, ZString("QWERTYUIOP"), filter, 0, 0);
    AddKeyRow(panel, ZString("ASDFGHJKL"), filter, 10, 10);
    AddKeyRow(panel, ZString("ZXCVBNM"), filter, 20, 30);
    auto* container = PlainPanel(panel, "SpacebarContainer");
    // The panel's last layout is the vertical one made above, the same one AddKeyRow uses, so the
    // spacebar lands below the letter rows.
    panel->Layouts().back()->AddControlAndResetPlacement(container);
    new ZRectLayout(container, 30, 0, 40, 0);
    ZButton* space = AddKey(container, ZString("Spacebar"), ZContentRef(), 32, false);
    container->SetClientControl(space);
  }
  spacer();
  if (digits) {
    auto* panel = PlainPanel(this, "Numbers");
    panel->layoutRatio.x = 3;
    new ZObjectLayout(panel, ZObjectLayout::kVertical);
    keyLayout->AddControlAndResetPlacement(panel);
    for (const char* row : {"789", "456", "123", ".0-"}) AddKeyRow(panel, ZString(row), filter, 0, 0);
    // Beside the letters the width is shared by the ratios 10 and 3; alone, the digits ask for a
    // minimum of their own.
    if (!letters) panel->minClientSize.x = 150;
  }
  spacer();
  {
    auto* panel = PlainPanel(this, "SpecKeys2");
    panel->layoutRatio = {0, 0};
    auto* column = new ZObjectLayout(panel, ZObjectLayout::kVertical);
    keyLayout->AddControlAndResetPlacement(panel);
    // The codes in this column (8, 46, 9, 13) are key codes rather than characters, so the buttons
    // are added as special and are not checked against the filter.
    column->AddControlAndResetPlacement(
        AddKey(panel, ZString("BackSpace"), ContentFromIconMask(ZString("Backspace"), &backspaceIcon_), 8, true));
    column->AddControlAndResetPlacement(AddKey(panel, ZString("Delete"), TextContent(ZString("Delete")), 46, true));
    if (multiLine) {
      column->AddControlAndResetPlacement(AddKey(panel, ZString("Tab"), TextContent(ZString("Tab")), 9, true));
      column->AddControlAndResetPlacement(
          AddKey(panel, ZString("Enter"), ContentFromIconMask(ZString("Enter"), &enterIcon_), 13, true));
    }
  }
  if (letters || symbols) {
    spacer();
    // Folded at start: the symbols and caps switches are rarely needed.
    auto* right = new ZCollapsibleContainer(this, ZString("RightPanel"), ZString("Symbols"), 8, 2, nullptr, true);
    right->layoutRatio = {0, 0};
    right->BindFolded(&symbolsFolded_);
    keyLayout->AddControlAndResetPlacement(right);
    ZControl* page = right->Inner();
    auto* row = new ZObjectLayout(page, ZObjectLayout::kHorizontal);
    if (letters) {
      auto* caps = PlainPanel(page, "SpecKeys1");
      caps->layoutRatio = {0, 0};
      auto* column = new ZObjectLayout(caps, ZObjectLayout::kVertical);
      row->AddControlAndResetPlacement(caps);
      column->AddControlAndResetPlacement(PlainPanel(caps, "Filler"));
      // The first two boxes are bound to keyboard members, which outlive this local table. The
      // third has no flag of its own and takes the constant 0.
      struct Mode {
        const char* id;
        const char* caption;
        ZBoolSource state;
      } modes[] = {{"AutoCapsLock", " Auto Caps ", ZBoolSource::Bind(&autoCaps)},
                   {"CapsLock", " Caps Lock ", ZBoolSource::Bind(&capsLock)},
                   {"NoCapsLock", " Disabled ", ZBoolSource::Value(0)}};
      for (const Mode& m : modes) {
        auto* box = new ZCheckBox(caps, ZString(m.id), TextContent(ZString(m.caption)), m.state);
        box->flags.tabStop = false;
        capsGroup_.Add(box);
        column->AddControlAndResetPlacement(box);
      }
    }
    if (symbols) {
      auto* panel = PlainPanel(page, "SpecChar");
      panel->layoutRatio = {0, 0};
      new ZObjectLayout(panel, ZObjectLayout::kVertical);
      row->AddControlAndResetPlacement(panel);
      for (const char* keys : {"+-/*=%", ".,!?:;", "`\"@#$~", "<>()[]"}) AddKeyRow(panel, ZString(keys), filter, 0, 0);
    }
  }
}

// Creates the button but does not place it; the caller adds it to a layout. The special flag picks
// the handler: a key-down and key-up pair, or a single character. A code of 0 would make the key
// dead, since KeyCode returns 0 for an unknown button.
ZButton* ZOnScreenKeyboard::AddKey(ZControl* parent, const ZString& id, const ZContentRef& content, int32_t code,
                                   bool special) {
  auto* key = new ZButton(parent, id, content);
  key->flags.tabStop = false;
  keyCodes_[key] = code;
  if (special)
    key->buttonClickEvent.Connect(this, &ZOnScreenKeyboard::OnSpecialKey);
  else
    key->buttonClickEvent.Connect(this, &ZOnScreenKeyboard::OnCharKey);
  return key;
}

void ZOnScreenKeyboard::AddKeyRow(ZControl* panel, const ZString& keys, const ZInputFilter* filter,
                                  int32_t leftMargin, int32_t rightMargin) {
  auto* row = PlainPanel(panel, "ButtonLine");
  // The row is added to the panel's last layout, so a panel that has none gets one first.
  if (panel->Layouts().empty()) new ZGridLayout(panel, 1);
  panel->Layouts().back()->AddControlAndResetPlacement(row);
  new ZRectLayout(row, leftMargin, 0, rightMargin, 0);
  auto* line = new ZObjectLayout(row, ZObjectLayout::kHorizontal);
  for (int32_t i = 0; i < keys.Length(); ++i) {
    ZString one;
    one.AppendChars(keys[i], 1);
    ZButton* key = AddKey(row, ZString(), TextContent(one), keys[i], false);
    key->fontIndex = 5;
    line->AddControlAndResetPlacement(key);
    // A refused character keeps its button, disabled, so the rows have the same shape under every
    // filter.
    if (filter && !filter->Accepts(keys[i])) key->SetEnabled(false);
  }
}

int32_t ZOnScreenKeyboard::KeyCode(const ZControl* key) const {
  auto it = keyCodes_.find(key);
  return it == keyCodes_.end() ? 0 : it->second;
}

// The physical modifier keys count only while the keyboard's native window is visible; otherwise
// clicks carry no modifiers.
uint8_t ZOnScreenKeyboard::Modifiers() const {
  return Window() && Window()->IsNativeWindowVisible() ? GetKeyModifiers() : 0;
}

// Letter keys store capitals, and this chooses the case to send. Auto caps is tested first and so
// overrides caps lock; a target that is not an edit then gets capitals throughout.
void ZOnScreenKeyboard::OnCharKey(ZEventArgs32* args) {
  const int32_t k = KeyCode(static_cast<ZControl*>(args->sender));
  if (k == 0) return;
  const int32_t lower = k >= 'A' && k <= 'Z' ? k + 32 : k;
  int32_t result;
  auto* edit = dynamic_cast<ZEdit*>(target);
  if (AutoCaps() && target) {
    result = k;
    if (edit) {
      const ZString& text = edit->Text();
      int32_t p = edit->CursorPos() - 1;
      // Typing over a selection is judged by the text before it, not by the cursor.
      if (edit->HasSelection()) {
        int32_t first, last;
        edit->GetSelection(first, last);
        p = first - 1;
      }
      // Walks back to the first telling character. After "Hi. " the space is skipped and the full
      // stop keeps W (87); after "Hi " the i turns it into w (119). Empty text starts the loop at
      // -1, so the capital stays.
      for (int32_t i = std::min(p, text.Length() - 1); i >= 0; --i) {
        const char16_t c = text[i];
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
          result = lower;
          break;
        }
        if (c == '!' || c == '.' || c == '?') break;
      }
    }
  } else {
    result = CapsLock() ? k : lower;
  }
  if (!target) return;
  ZInputEvent e;
  e.control = target;
  e.type = zinput::kChar;
  e.modifiers = Modifiers();
  e.character = uint16_t(result);
  target->OnEvent(e);
}

void ZOnScreenKeyboard::OnSpecialKey(ZEventArgs32* args) {
  const int32_t k = KeyCode(static_cast<ZControl*>(args->sender));
  if (k == 0 || !target) return;
  uint8_t modifiers = Modifiers();
  // The edit inserts a tab only for Ctrl+Tab.
  if (k == 9) modifiers |= zinput::kCtrl;
  // Handling the key-down may destroy the target, so the mark is checked before the key-up is sent
  // to it.
  ZDestroyMark mark(target);
  for (int32_t type : {int32_t(zinput::kKeyDown), int32_t(zinput::kKeyUp)}) {
    ZInputEvent e;
    e.control = target;
    e.type = type;
    e.modifiers = modifiers;
    e.key = k;
    target->OnEvent(e);
    if (mark.destroyed) return;
  }
}

// --- the edit's side ---------------------------------------------------------------------------

ZOnScreenKeyboard* ZEdit::CreateKeyboardPanel(ZControl* parent) {
  auto* keyboard = new ZOnScreenKeyboard(parent, ZString("Keyboard"), filter_, IsMultiLine());
  keyboard->target = this;
  return keyboard;
}

// Both members are cleared before the window closes. If closing raises closeEvent,
// OnKeyboardClosed then finds no edit and copies nothing back.
void ZEdit::CloseKeyboardWindow() {
  if (!keyboardWindow_) return;
  ZOnScreenKeyboard* old = keyboardWindow_;
  keyboardWindow_ = nullptr;
  keyboardEdit_ = nullptr;
  old->CloseIfOpen();
  ZControl::Destroy(old);
}

void ZEdit::OpenKeyboard(ZEventArgs32* args) {
  (void)args;
  keyboardEdit_ = nullptr;
  // Without a parent the keyboard is a window of its own.
  auto* keyboard = new ZOnScreenKeyboard(nullptr, ZString("Keyboard"), filter_, IsMultiLine());
  // An earlier window has to go before keyboardWindow_ is overwritten, or nothing would be left to
  // destroy it by.
  CloseKeyboardWindow();
  keyboardWindow_ = keyboard;
  keyboard->SetControlType(ZControlType::kWindow);
  auto* edit = new ZEdit(keyboard, ZString("Edit"), *text_, false);
  edit->fontIndex = 4;
  CopySettingsTo(edit);
  // Set again in case CopySettingsTo brought this edit's own font index along; OnKeyboardClosed
  // protects the font the same way in the other direction.
  edit->fontIndex = 4;
  edit->layoutRatio.y = IsMultiLine() ? 100 : 0;
  keyboard->editorLayout->AddControlAndResetPlacement(edit);
  // Keys go to the window's edit, so this edit stays as it was until OnKeyboardClosed copies back.
  keyboard->target = edit;
  keyboardEdit_ = edit;
  auto* close = new ZButton(keyboard, ZString("Close"), ZStandardButtonKind::kClose);
  close->flags.tabStop = false;
  keyboard->buttonLayout->AddControlAndResetPlacement(close);
  ZTopLevel::CreateWindow(keyboard, this, ZString("Keyboard"), 1, {0, 0}, {1, 1}, 0, 0);
  keyboard->InheritStyle(this);
  keyboard->PlaceNear(this, true);
  keyboard->closeEvent.Connect(this, &ZEdit::OnKeyboardClosed);
  edit->SetFocus();
  keyboard->Show();
}

// Takes over the window edit's settings but keeps this edit's font, as the window uses its own. It
// neither destroys the window nor clears keyboardWindow_; CloseKeyboardWindow does both.
void ZEdit::OnKeyboardClosed(ZEventArgs24* args) {
  (void)args;
  if (keyboardEdit_) {
    const int8_t font = int8_t(fontIndex);
    keyboardEdit_->CopySettingsTo(this);
    fontIndex = font;
  }
  // Both events name this edit as sender and are posted to the main queue, change before enter,
  // rather than run inside the close handler.
  ZEventArgs24 change{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, change);
  ZEventArgs24 enter{nullptr, this, 0};
  enterEvent.Post(&g_mainEventQueue, enter);
}
