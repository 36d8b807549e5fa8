// What a control keeps between runs: collapse, header toggles, the window's place
// and size, and its children's states by id; the same tree serves presets.
#include <algorithm>
#include <cmath>

#include "data/data_item.h"
#include "data/variant.h"
#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "gui/window/native_window_system.h"
#include "gui/window/style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/window_p.h"
#include "gui/window/window_state_file.h"

namespace {

using kv::gui_internal::NativeOf;
using kv::gui_internal::PainterOf;

const ZHashedKey kCollapsed("collapsed");
const ZHashedKey kPos("WindowPos");
const ZHashedKey kSize("WindowSize");

// A control takes part only with a real id (not the default one).
bool KeepsState(const ZControl* c) {
  return c->enableSaveState && !c->Id().IsEmpty() && c->Id() != ZString("IDNotDefined");
}

// The factor between style units and pixels: the style's when it has one, else the
// screen's.
double StyleScale(ZControl* c) {
  if (auto* painter = PainterOf(c)) {
    int32_t px = painter->ScaleValue(c, 1000, false);
    if (px > 0) return px / 1000.0;
  }
  if (auto* ws = NativeOf(c)) return ws->GetScale(c);
  return 1.0;
}

}  // namespace

bool ZControl::SaveState(ZDataItem& item) {
  bool wrote = false;
  if (collapse.collapsable) {
    item.SetAttribute(kCollapsed, ZVariant(int32_t(IsCollapsed() ? 1 : 0)));
    wrote = true;
  }
  if (IsWindow() && (saveWindowPos || saveWindowSize)) {
    auto* ws = NativeOf(this);
    const bool maximized = ws && ws->IsWindowMaximized(this);
    // A maximised window keeps the place it is restored to, and the next start restores
    // there before it maximises.
    const ZRect restored = maximized ? ws->GetRestoredRect(this) : ZRect();
    if (!restored.IsEmpty())
      SaveWindowPlacement(item, {restored.left, restored.top}, {restored.Width(), restored.Height()},
                          StyleScale(this), saveWindowPos, saveWindowSize, true);
    else
      SaveWindowPlacement(item, placement.position, placement.size, StyleScale(this), saveWindowPos,
                          saveWindowSize, maximized);
    wrote = true;
  }
  if (!saveSubControlState) return wrote;
  for (ZHeaderButton* b : headerButtons_) {
    if (!b->IsToggle() || b->name.IsEmpty()) continue;
    item.SetAttribute(ZHashedKey(b->name), ZVariant(int32_t(b->state.value ? 1 : 0)));
    wrote = true;
  }
  for (ZControl* child : children_) {
    if (!KeepsState(child)) continue;
    ZDataItem* sub = item.GetOrAddSubItem(child->Id());
    if (child->SaveState(*sub))
      wrote = true;
    else
      item.DeleteSubItem(sub);
  }
  return wrote;
}

void ZControl::LoadState(ZDataItem& item) {
  if (collapse.collapsable) {
    ZCollapsedState command;
    command.takeValue = true;
    const ZVariant* v = item.FindAttribute(kCollapsed);
    command.value = v && v->AsInt() != 0 ? 1 : 0;
    SetCollapsed(command);
  }
  if (saveSubControlState) {
    for (ZHeaderButton* b : headerButtons_) {
      if (!b->IsToggle() || b->name.IsEmpty()) continue;
      const ZVariant* v = item.FindAttribute(ZHashedKey(b->name));
      if (!v) continue;
      const uint8_t loaded = v->AsInt() ? 1 : 0;
      if (b->state.value != loaded) b->changed = true;
      b->state.value = loaded;
    }
  }
  if (IsWindow() && (saveWindowPos || saveWindowSize)) {
    auto* ws = NativeOf(this);
    const bool maximize =
        restoreMaximized && !IsCollapsed() && IsFrameResizable(true) && StateSaysMaximized(item);
    if (saveWindowPos && item.FindAttribute(kPos)) {
      if (!placement.minimalSizeValid) ComputeMinimalSize();
      // Only what the flags keep is read: with the position alone the size stays.
      ZDataItem kept("ControlState");
      kept.SetAttribute(kPos, ZVariant(item.GetAttributeText(kPos, ZString())));
      if (saveWindowSize && item.FindAttribute(kSize))
        kept.SetAttribute(kSize, ZVariant(item.GetAttributeText(kSize, ZString())));
      ZRect current{placement.position.x, placement.position.y, placement.position.x + placement.size.x - 1,
                    placement.position.y + placement.size.y - 1};
      ZRect r = current;
      if (auto* core = dynamic_cast<ZNativeWindowSystemCore*>(g_nativeWindowSystemSlot.Get()))
        RestoreWindowRect(kept, current, StyleScale(this), anchoredTopLeft, *core, r);
      placement.position = {r.left, r.top};
      ZPoint s{r.Width(), r.Height()};
      if (IsCollapsed()) {
        ZPoint cs = collapse.collapsedSize;
        if (auto* painter = PainterOf(this)) cs = painter->CollapsedSize(this);
        s = {std::max(s.x, cs.x), cs.y};
      }
      ResizeTo(s);
      if (ws) ApplyNativeWindowRect();
      stateLoaded = true;
    }
    if (maximize) {
      // From the place just restored, which a restore goes back to.
      if (ws) {
        ws->ReleaseCapture(this);
        ws->MaximizeWindow(this);
        // Maximised by the window system itself the window has its new rectangle now,
        // which the layout under way must not put back.
        const ZRect r = ws->GetWindowFrameRect(this);
        if (!r.IsEmpty() && ws->IsWindowMaximized(this)) {
          placement.position = {r.left, r.top};
          ResizeTo({r.Width(), r.Height()});
        }
      }
      frameHitArea = 0;
      frameMoving = false;
      stateLoaded = true;
    }
  }
  if (!saveSubControlState) return;
  for (ZControl* child : children_) {
    if (!KeepsState(child)) continue;
    if (ZDataItem* sub = item.FindSubItem(child->Id()))
      child->LoadState(*sub);
    else
      child->SaveSubControlStates();
  }
}

void ZControl::SaveSubControlStates() {
  for (ZControl* child : children_)
    if (KeepsState(child)) child->SaveSubControlStates();
}

bool ZControl::SaveStateNode(ZDataItem& preset, int32_t index, void* parentControl, bool quick,
                             const ZString& name) {
  if (!ZPresetable::SavePreset(preset, index, parentControl, quick, name)) return false;
  bool sub = saveSubControlState;
  saveSubControlState = true;
  SaveState(*preset.GetOrAddSubItem(ZString("state")));
  saveSubControlState = sub;
  return true;
}

bool ZControl::LoadStateNode(ZDataItem& preset) {
  ZControl* win = window_;
  bool wasLaidOut = win->placement.laidOut;
  // No relayout in between, and a preset neither moves the window nor changes what
  // is collapsed.
  win->placement.laidOut = false;
  bool pos = saveWindowPos, sz = saveWindowSize, sub = saveSubControlState;
  saveWindowPos = saveWindowSize = false;
  saveSubControlState = true;
  uint8_t collapsed = IsCollapsed() ? 1 : 0;
  LoadState(*preset.GetOrAddSubItem(ZString("state")));
  saveWindowPos = pos;
  saveWindowSize = sz;
  saveSubControlState = sub;
  ZCollapsedState command;
  command.takeValue = true;
  command.value = collapsed;
  SetCollapsed(command);
  InvalidateArea();
  win->placement.laidOut = wasLaidOut;
  if (win->placement.laidOut) {
    if (IsWindow()) {
      RelayoutWindow();
    } else if (IsVisible()) {
      Invalidate();
      UpdatePlacementTree();
    }
  }
  return true;
}

bool ZControl::LoadStateFileOnce() {
  auto* saver = g_windowStateSaverSlot.Get();
  return saver ? saver->LoadStateFile(this) : true;
}
