/*
 * Builds the header buttons, popup menu and window through which a user picks, steps, creates,
 * copies and pastes the presets of one manager. Each manager carries one bar as its view, made on
 * first use by PresetBarOf, and the bar tracks its buttons, the open presets window and the
 * control a menu was opened for. Clicks and menu choices reach the manager through a weak handle
 * on the bar, so they lapse once the bar is destroyed. Destroy events and the button destructor
 * clear the bar's raw pointers, since controls and bar may go in either order. RegisterPresetGui
 * hooks the same buttons into the color editor.
 */
#include "gui/presetgui/preset_bar.h"

#include <algorithm>

#include "core/exception.h"
#include "core/label_marks.h"
#include "data/data_item.h"
#include "gui/content/name_tables.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/lists/popup_menu.h"
#include "gui/dialogs/color_editor.h"
#include "gui/lists/list_item.h"
#include "gui/presetgui/presets_window.h"
#include "gui/window/clipboard.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/input_event.h"
#include "gui/window/native_window.h"
#include "gui/window/top_level_window.h"
#include "presets/presets_file.h"

namespace {

int32_t Icon(const char* name) { return StdIconNames().Find(ZString(name)); }

ZContentRef TextContent(const ZString& text) {
  ZContentRef content;
  ZContentRef::FromText(content, text, 1);
  return content;
}

ZContentRef IconContent(const char* icon) {
  ZContentRef content;
  ZContentRef::FromIcon(content, Icon(icon), 0);
  return content;
}

// The Presets button's face: the current preset's name (or the window title) beside
// the "presets" icon.
ZContentRef NameContent(const ZPresetManager& manager, const ZString& name) {
  // An empty name means no current preset name to show, so the window title stands in and the
  // alignment bit stays unset.
  ZContentRef content;
  ZContentRef::FromText(content, name.IsEmpty() ? manager.windowTitle : name, 24);
  ZContent& c = content.MakeWritable();
  if (!name.IsEmpty()) c.textAlignment |= 0x10;
  c.SetStdIcon(Icon("presets"));
  c.iconPosition = 1;
  return content;
}

// The parent's header receives the button while the bar keeps only a raw pointer for tracking, so
// the bar never deletes it. The order number goes into the button's kind, and a null help leaves
// the help text as constructed.
template <class Button = ZPresetBarButton>
Button* AddBarButton(ZPresetManager& manager, ZControl* parent, const char* name, ZContentRef content, uint8_t order,
                     const char* help) {
  auto* b = new Button();
  b->name = ZString(name);
  b->icon = std::move(content);
  b->kind = order;
  if (help) b->help = ZString(help);
  PresetBarOf(manager).Adopt(b);
  parent->AddHeaderButton(b);
  return b;
}

// A click handler that does nothing once the bar (and so its manager) is gone.
template <class F>
std::function<void()> Guarded(ZPresetManager& manager, F f) {
  // The weak handle points to a small cell holding the bar's address. Locking it keeps the cell,
  // not the bar, so f must not count on the bar surviving an action that destroys it. Other
  // captures, such as the parent control, are not covered by this check.
  std::weak_ptr<ZPresetBar*> alive = PresetBarOf(manager).alive;
  return [alive, f] {
    if (auto bar = alive.lock()) f((*bar)->manager);
  };
}

// A preset loaded through the bar makes the open window stale.
void CloseWindowOf(ZPresetManager& manager) { PresetBarOf(manager).CloseWindow(); }

// With Ctrl held the click loads a random preset and closes the window first, as its contents
// would be out of date. A plain click opens the window or, if it is showing, closes it.
void OnPresetsClick(ZPresetManager& manager, ZControl* clicked) {
  if (!manager.IsBound()) return;
  if (clicked->GetKeyModifiers() & zinput::kCtrl) {
    CloseWindowOf(manager);
    manager.LoadPreset(clicked);
    return;
  }
  ToggleWindow(manager, clicked, false);
}

void OnCreateClick(ZPresetManager& manager, ZControl* clicked) {
  if (!manager.IsBound()) return;
  try {
    manager.CreatePreset(clicked, MakeRandomPresetName(), false, true);
  } catch (const ZException& e) {
    // A ZException from creating the preset ends here as a message box; other exception types pass
    // on to the caller of the click handler.
    ShowErrorMessage(clicked, TextContent(MarkLabelText(e.message)), ZString());
  }
}

// Gives the color editor a full bar: the arguments ask for the preset name on the button, the
// window instead of the menu, and the Random and stepping buttons. The clipboard pair follows as a
// group of its own.
class ZColorEditorBar final : public ZColorEditorPresetBar {
 public:
  void AddButtons(ZColorEditor& editor) override {
    ZPresetManager& manager = editor.Presets();
    CreatePresetButtons(manager, &editor, 1, false, true, true);
    CreateClipboardButtons(manager, &editor);
  }
};

}  // namespace

// ---- the bar's link -------------------------------------------------------------------------

ZPresetBarButton::~ZPresetBarButton() {
  // The bar pointer is null once the bar has gone first, and then there is nothing to unregister
  // from.
  if (bar) bar->Forget(this);
}

ZPresetBar::ZPresetBar(ZPresetManager& manager) : manager(manager), alive(std::make_shared<ZPresetBar*>(this)) {}

ZPresetBar::~ZPresetBar() {
  // Expiring the handle comes first, so that a guarded handler fired while the window closes finds
  // no bar to work on.
  alive.reset();
  CloseWindow();
  for (ZPresetBarButton* b : buttons) {
    // The buttons live on in their header. Without clearing this pointer their destructors would
    // call Forget on a destroyed bar.
    b->bar = nullptr;
    b->onClick = nullptr;
    if (b == presetsButton) presetsButton->manager = nullptr;
  }
}

void ZPresetBar::Adopt(ZPresetBarButton* button) {
  button->bar = this;
  buttons.push_back(button);
}

// Called from the button's destructor, so the pointer serves only for comparison and removal.
void ZPresetBar::Forget(ZPresetBarButton* button) {
  if (button == presetsButton) {
    // The bar goes with its Presets button: the others belong to the same header.
    presetsButton = nullptr;
    // Detaching the others here keeps their later destructors from coming back to the list, which
    // is emptied next.
    for (ZPresetBarButton* b : buttons) b->bar = nullptr;
    buttons.clear();
    return;
  }
  buttons.erase(std::remove(buttons.begin(), buttons.end(), button), buttons.end());
}

// Runs only for a bar that has a Presets button showing the name; otherwise neither the face nor
// the source marks change. The marks on all tracked buttons follow whether the manager is bound.
void ZPresetBar::UpdatePresetButton() {
  if (!presetsButton || !manager.showName) return;
  presetsButton->icon = NameContent(manager, manager.Current().name);
  for (ZPresetBarButton* b : buttons) {
    if (manager.IsBound())
      b->moreFlags |= zpresetbar::kHasSource;
    else
      b->moreFlags &= static_cast<uint8_t>(~zpresetbar::kHasSource);
  }
  if (presetsButton->owner) presetsButton->owner->Invalidate();
}

void ZPresetBar::CloseWindow() {
  ZPresetsWindow* w = window;
  // The pointer is cleared before closing, so a nested call returns early and the destroy event
  // raised by this window no longer matches anything.
  window = nullptr;
  if (!w) return;
  w->Close();
  ZControl::Destroy(w);
}

void ZPresetBar::OnControlDestroyed(ZEventArgs24* args) {
  if (!args) return;
  // Both the window and the menu's parent report here. Comparing the sender lets a late event from
  // a replaced window leave the pointer to its successor alone.
  if (args->sender == window) window = nullptr;
  if (args->sender == menuParent) menuParent = nullptr;
}

void ZPresetBar::LayOutBoundControl() {
  auto* control = static_cast<ZControl*>(manager.BoundControl());
  if (!control) return;
  // The minimal size is worked out anew before the layout, because freshly loaded settings can
  // change how much room the control needs.
  control->ComputeMinimalSize();
  ZControl::UpdateLayout(control);
}

// Returns the manager's bar, making one if the current view is missing or of another type. The raw
// pointer is taken before the move because the manager owns the bar afterwards and the local
// pointer is empty.
ZPresetBar& PresetBarOf(ZPresetManager& manager) {
  if (auto* bar = dynamic_cast<ZPresetBar*>(manager.View())) return *bar;
  auto bar = std::make_unique<ZPresetBar>(manager);
  ZPresetBar* made = bar.get();
  manager.SetView(std::move(bar));
  return *made;
}

// ---- the buttons ----------------------------------------------------------------------------

ZPresetButton* CreatePresetButtons(ZPresetManager& manager, ZControl* parent, int32_t showName, bool menuMode,
                                   bool random, bool navigation) {
  ZPresetBar& bar = PresetBarOf(manager);
  // Set before any button is made, since the face chosen below and UpdatePresetButton both read
  // it.
  manager.showName = showName >= 1;
  auto* presets = AddBarButton<ZPresetButton>(
      manager, parent, "Presets", manager.showName ? NameContent(manager, manager.Current().name) : IconContent("presets"),
      156,
      "<name><img icon=presets /> Presets</name> button displays a window where you can load and manage available "
      "presets. Hold <control>Ctrl</control> when clicking to load a random preset instead.");
  presets->manager = &manager;
  if (manager.showName) {
    presets->flags |= zpresetbar::kShowsText;
    presets->rangeLow = zpresetbar::kNameMinWidth;
    presets->rangeHigh = zpresetbar::kNameMaxWidth;
  }
  presets->flags &= static_cast<uint8_t>(~zpresetbar::kNoBackground);
  if (menuMode)
    presets->onClick = Guarded(manager, [parent](ZPresetManager& m) { ShowPresetsMenu(m, parent, false); });
  else
    presets->onClick = Guarded(manager, [parent](ZPresetManager& m) { OnPresetsClick(m, parent); });
  bar.presetsButton = presets;
  // Follows the newest button so that the group end lands on the right one. With random and
  // navigation both off that is Presets itself; with both on and no name shown it is Random; with
  // navigation and a name it is Create.
  ZPresetBarButton* last = presets;

  if (navigation) {
    last = AddBarButton(manager, parent, "Previous", IconContent("lefttriangle"), 157,
                        "<name><img icon=lefttriangle> Left arrow</name> button loads the previous preset.");
    last->onClick = Guarded(manager, [parent](ZPresetManager& m) {
      CloseWindowOf(m);
      m.StepPreset(parent, -1);
    });
    last = AddBarButton(manager, parent, "Next", IconContent("righttriangle"), 158,
                        "<name><img icon=righttriangle> Right arrow</name> button loads the next preset.");
    last->onClick = Guarded(manager, [parent](ZPresetManager& m) {
      CloseWindowOf(m);
      m.StepPreset(parent, +1);
    });
  }
  if (random) {
    last = AddBarButton(manager, parent, "Random", IconContent("randomize"), 159,
                        "<name><img icon=randomize> Randomize</name> button loads a random preset.");
    last->onClick = Guarded(manager, [parent](ZPresetManager& m) {
      CloseWindowOf(m);
      m.LoadPreset(parent);
    });
  }
  if (navigation && manager.showName) {
    // Read once while the bar is built, so a later change of the switch does not add or remove the
    // Save button.
    if (g_secretFeatures.load()) {
      last = AddBarButton(manager, parent, "Save", IconContent("save"), 160,
                          "<name><img icon=save> Save</name> button overwrites the current preset with the current "
                          "settings.");
      last->onClick = Guarded(manager, [parent](ZPresetManager& m) { m.SaveCurrentPreset(parent, false); });
    }
    last = AddBarButton(manager, parent, "Create", IconContent("add"), 161, nullptr);
    last->onClick = Guarded(manager, [parent](ZPresetManager& m) { OnCreateClick(m, parent); });
  }
  last->flags |= zpresetbar::kLastOfGroup;
  // Comes after the last button is adopted, so that every button made here gets its source mark.
  bar.UpdatePresetButton();
  return presets;
}

void CreateClipboardButtons(ZPresetManager& manager, ZControl* parent) {
  ZPresetBarButton* copy =
      AddBarButton(manager, parent, "Copy", IconContent("clipboardcopy"), 165,
                   "<name><img icon=clipboardcopy> Copy</name> button copies the settings onto the system clipboard.");
  copy->onClick = Guarded(manager, [parent](ZPresetManager& m) { ClipboardCopy(m, parent); });
  ZPresetBarButton* paste = AddBarButton(
      manager, parent, "Paste", IconContent("clipboardpaste"), 165,
      "<name><img icon=clipboardpaste> Paste</name> button loads the settings from the system clipboard.");
  paste->onClick = Guarded(manager, [parent](ZPresetManager& m) { ClipboardPaste(m, parent); });
  paste->flags |= zpresetbar::kLastOfGroup;
}

// Unlike the Random button of the preset group, which loads an existing preset, this one has the
// manager build a random setting. With connect false the button has no click handler and the
// caller supplies one.
ZHeaderButton* CreateRandomButton(ZPresetManager& manager, ZControl* parent, bool withText, bool connect) {
  ZPresetBarButton* b = AddBarButton(
      manager, parent, "Random", withText ? TextContent(ZString("Random")) : IconContent("randomize"), 166,
      "<name><img icon=randomize> Random</name> button generates random settings using the existing presets.");
  if (connect) b->onClick = Guarded(manager, [](ZPresetManager& m) { m.BuildRandomSetting(); });
  b->flags |= zpresetbar::kLastOfGroup;
  return b;
}

// ---- the menu -------------------------------------------------------------------------------

void ShowPresetsMenu(ZPresetManager& manager, ZControl* parent, bool withEdit) {
  if (!manager.IsBound()) return;
  ZPresetBar& bar = PresetBarOf(manager);
  // Kept for OnPresetsMenu, which runs later, when a row is chosen. The destroy event resets it to
  // null if the control goes in the meantime.
  bar.menuParent = parent;
  // The menu may outlive the control that opened it.
  if (parent) parent->destroyEvent.ConnectOnce(&bar, &ZPresetBar::OnControlDestroyed);
  manager.LoadPresetTree();
  // Without an owner, a default ZPresetable on the stack supplies the preset names; it is needed
  // only while the rows are built.
  ZPresetable fallback;
  ZPresetable* owner = manager.Owner() ? manager.Owner() : &fallback;

  auto* menu = new ZPopupMenu(parent, ZString("Menu"));
  ZDialogRows::ReplaceContextMenu(menu);
  int32_t position = 0;
  for (ZDataItem* c = manager.Tree().FirstSubItem(); c && position < zpresetbar::kMenuPresetLimit; c = c->Next()) {
    if (!IsPresetItem(*c)) continue;
    // Ids count preset items only: for a preset, some other item and a second preset, the rows get
    // ids 0 and 1. The limit must not exceed kMenuAdd, because OnPresetsMenu takes every id below
    // that as a preset.
    const int32_t index = position++;
    ZContentRef content;
    bool named = false;
    // Unpacking is done only when the owner needs the contents to find a name and the item is
    // compressed; the result goes into a temporary item.
    if (owner->NeedsUnpackedPreset() && c->FindAttribute(presets_keys::kCompressed)) {
      ZDataItem unpacked;
      UnpackPresetItem(*c, unpacked);
      named = owner->GetPresetName(unpacked, content);
    } else {
      named = owner->GetPresetName(*c, content);
    }
    // A preset without a usable name still gets a row with blank text, so it can be chosen and the
    // ids keep step with the count.
    if (!named || content.IsEmpty()) content = TextContent(ZString());
    menu->AddItem(content, index);
  }
  menu->AddItem(ZListItem::FromHint(ZString("Add"), ZString("Creates a new preset using current settings."), Icon("add"),
                                    zpresetbar::kMenuAdd));
  menu->AddItem(ZListItem::FromHint(ZString("Presets"), ZString("Displays a full presets window."), Icon("presets"),
                                    zpresetbar::kMenuPresets));
  if (withEdit)
    menu->AddItem(ZListItem::FromHint(ZString("Edit"), ZString("Displays an editor for current settings."),
                                      Icon("pencil"), zpresetbar::kMenuEdit));
  // The choice can arrive after the bar has been destroyed, so the menu holds the weak handle and
  // not the manager.
  std::weak_ptr<ZPresetBar*> alive = bar.alive;
  menu->OnChoice([alive](int64_t id) {
    if (auto b = alive.lock()) OnPresetsMenu((*b)->manager, id);
  });
  menu->PositionAtMouse();
  menu->Show();
}

void OnPresetsMenu(ZPresetManager& manager, int64_t id) {
  ZControl* parent = PresetBarOf(manager).menuParent;
  // Negative ids stand for no row of this menu and are ignored.
  if (id < 0) return;
  if (id < zpresetbar::kMenuAdd) {
    // The id is the position given out by ShowPresetsMenu, so the lookup has to count top-level
    // presets the same way, and the tree must not be reordered while the menu is open.
    manager.ApplyPresetItem(*manager.FindTopLevelPreset(static_cast<int32_t>(id)), parent);
  } else if (id == zpresetbar::kMenuAdd) {
    manager.AddPresetWithPrompt(parent, ZString());
  } else if (id == zpresetbar::kMenuPresets) {
    ToggleWindow(manager, parent, false);
  } else if (id == zpresetbar::kMenuEdit) {
    if (manager.editRequested) manager.editRequested();
  }
}

// ---- the window -----------------------------------------------------------------------------

bool ToggleWindow(ZPresetManager& manager, ZControl* parent, bool show) {
  ZPresetBar& bar = PresetBarOf(manager);
  if (ZPresetsWindow* open = bar.window) {
    // A window its own commands closed (Add, Replace) keeps its controls' visible marks.
    ZNativeWindowSystem* ws = g_nativeWindowSystemSlot.Get();
    const bool shown = ws && ws->HasNativeWindow(open) && ws->IsNativeWindowVisible(open);
    // Only a window that has a size, is visible in its tree and is visible natively counts as
    // open. One that fails a test is replaced below, so a single click brings the window back.
    if (open->placement.size.x > 0 && open->placement.size.y > 0 && open->IsVisibleInTree(true) && shown) {
      bar.CloseWindow();
      return false;
    }
  }
  auto* w = new ZPresetsWindow(nullptr, manager, parent);
  if (parent && parent->Window() && parent->Window()->Style() && !w->Style()) w->SetStyle(parent->Window()->Style());
  // Must come before the assignment: CloseWindow destroys whatever the bar points to, which would
  // otherwise be the new window.
  bar.CloseWindow();
  bar.window = w;
  w->destroyEvent.Connect(&bar, &ZPresetBar::OnControlDestroyed);
  if (show)
    w->Show();
  else
    ZTopLevel::ShowWindow(w);
  return true;
}

// ---- the clipboard --------------------------------------------------------------------------

bool ClipboardCopy(ZPresetManager& manager, ZControl* parent) {
  if (!manager.IsBound()) return false;
  try {
    ZDataItem item(manager.Name());
    if (manager.Owner()) manager.Owner()->SavePreset(item, 0, parent, true, ZString());
    // Alt selects the other clipboard form by passing false below; without a parent there are no
    // modifiers to read and the default form is used.
    const bool xml = parent && (parent->GetKeyModifiers() & zinput::kAlt);
    CopyDataItemToClipboard(item, !xml);
    return true;
  } catch (const ZException&) {
    // A ZException gives only a false result, while any other exception is also reported before
    // false is returned.
    return false;
  } catch (...) {
    ReportSystemExceptionIn("ZPresetManager::ClipboardCopy");
    return false;
  }
}

bool ClipboardPaste(ZPresetManager& manager, ZControl* parent) {
  if (!manager.IsBound()) return false;
  try {
    ZDataItem item;
    PasteDataItemFromClipboard(item);
    // The owner may refuse the pasted item. The callback and the new layout follow only a
    // successful load, so a refused paste triggers neither.
    if (!manager.Owner() || !manager.Owner()->LoadPreset(item, parent)) return false;
    if (manager.presetLoaded) manager.presetLoaded(manager.BoundControl());
    PresetBarOf(manager).LayOutBoundControl();
    return true;
  } catch (const ZException&) {
    return false;
  } catch (...) {
    ReportSystemExceptionIn("ZPresetManager::ClipboardPaste");
    return false;
  }
}

void RegisterPresetGui() {
  // The slot is given the address of this object, so it is static and outlives the call; calling
  // again sets the same object.
  static ZColorEditorBar colorEditorBar;
  g_colorEditorPresetBarSlot.Set(&colorEditorBar);
}
