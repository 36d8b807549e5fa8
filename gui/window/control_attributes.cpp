// The base control's side of definitions: the attributes every control reads, and
// the structure document written back for inspection.
#include "core/exception.h"
#include "data/data_item.h"
#include "graphics/core/color.h"
#include "gui/content/name_tables.h"
#include "gui/window/definition_names.h"
#include "gui/window/child_elements.h"
#include "gui/window/control.h"
#include "gui/content/definition_numbers.h"
#include "gui/window/layout.h"
#include "text/formatter.h"
#include "text/keyword_table.h"

ZSlot<ZChildElements> g_childElementsSlot;

namespace {

struct Keys {
  ZHashedKey id{"id"}, visible{"visible"}, controltype{"controltype"}, enabled{"enabled"}, tabstop{"tabstop"},
      font{"font"}, colorize{"colorize"}, posx{"posx"}, posy{"posy"}, sizex{"sizex"}, sizey{"sizey"},
      minclientsizex{"minclientsizex"}, minclientsizey{"minclientsizey"},
      autodetectminimalsize{"autodetectminimalsize"}, overlaycontrol{"overlaycontrol"}, plastic{"plastic"},
      plasticadaptsize{"plasticadaptsize"}, collapsable{"collapsable"}, collapsed{"collapsed"},
      layoutratiox{"layoutratiox"}, layoutratioy{"layoutratioy"}, layoutborderx{"layoutborderx"},
      layoutbordery{"layoutbordery"}, clientlayout{"clientlayout"}, layoutplacement{"layoutplacement"},
      layoutsaveratiox{"layoutsaveratiox"}, layoutsaveratioy{"layoutsaveratioy"}, caption{"caption"},
      captiontype{"captiontype"}, showhelp{"showhelp"}, help{"help"}, useparenthelp{"useparenthelp"},
      closeonescape{"closeonescape"}, movetoscreencenter{"movetoscreencenter"}, autosavestate{"autosavestate"},
      savewindowpos{"savewindowpos"}, savewindowsize{"savewindowsize"}, enablesavestate{"enablesavestate"},
      savesubcontrolstate{"savesubcontrolstate"};
};

const Keys& K() {
  static const Keys keys;
  return keys;
}

// The attribute's value when the node has it.
const ZVariant* Get(ZDataItem& node, const ZHashedKey& key) {
  return node.HasAttribute(key) ? &node.GetCachedAttribute() : nullptr;
}

template <int N>
int32_t NameIndex(ZKeywordTable<N>& table, const ZVariant& v, int32_t fallback) {
  const ZString text = v.AsString();
  if (text.IsEmpty()) return fallback;
  const int32_t i = table.Find(text);
  return i < 0 ? fallback : i;
}

void Flag(ZDataItem& node, const ZHashedKey& key, bool& field) {
  if (const ZVariant* v = Get(node, key)) field = v->AsBool();
}

void Int(ZDataItem& node, const ZHashedKey& key, int32_t& field) {
  if (const ZVariant* v = Get(node, key)) field = HeldDefinitionNumber(v->AsInt64());
}

ZString Pair(int32_t a, int32_t b) {
  return ZFormatter("{0.6},{1.6}").ArgInt(a).ArgInt(b).Result();
}

void SetInt8(ZDataItem& node, const char* key, int8_t v) {
  ZVariant value;
  value.SetInt8(v);
  node.SetAttribute(ZHashedKey(key), value);
}

}  // namespace

void ZControl::ReadAttributes(ZDataItem& node) {
  const Keys& k = K();
  if (const ZVariant* v = Get(node, k.id)) id_ = v->AsString();
  if (const ZVariant* v = Get(node, k.visible)) SetVisible(v->AsBool());
  if (const ZVariant* v = Get(node, k.controltype)) controlType_ = NameIndex(ControlTypeNames(), *v, 2);
  if (const ZVariant* v = Get(node, k.enabled)) SetEnabled(v->AsBool());
  Flag(node, k.tabstop, flags.tabStop);
  if (const ZVariant* v = Get(node, k.font)) fontIndex = NameIndex(FontNames(), *v, 0);
  if (const ZVariant* v = Get(node, k.colorize)) colorize_ = ZColor::FromHexText(v->AsString()).value;
  Int(node, k.posx, placement.position.x);
  Int(node, k.posy, placement.position.y);
  Int(node, k.sizex, placement.size.x);
  Int(node, k.sizey, placement.size.y);
  Int(node, k.minclientsizex, minClientSize.x);
  Int(node, k.minclientsizey, minClientSize.y);
  if (const ZVariant* v = Get(node, k.autodetectminimalsize)) autoMinimalWidth = autoMinimalHeight = v->AsBool();
  Flag(node, k.overlaycontrol, flags.overlayControl);
  Flag(node, k.plastic, plastic);
  Flag(node, k.plasticadaptsize, plasticAdaptSize);
  Flag(node, k.collapsable, collapse.collapsable);
  if (const ZVariant* v = Get(node, k.collapsed)) {
    // A standalone command: the control's own record takes the flag, linked to none.
    ZCollapsedState command;
    command.value = v->AsBool() ? 1 : 0;
    command.takeValue = true;
    SetCollapsed(command);
  }
  Int(node, k.layoutratiox, layoutRatio.x);
  Int(node, k.layoutratioy, layoutRatio.y);
  Int(node, k.layoutborderx, layoutBorder.x);
  Int(node, k.layoutbordery, layoutBorder.y);
  if (const ZVariant* v = Get(node, k.clientlayout)) {
    // Without a parent there is nothing to fill: the control stays as it is.
    if (v->AsInt() != 0 && parent_ != nullptr) parent_->SetClientControl(this);
  }
  if (const ZVariant* v = Get(node, k.layoutplacement))
    layoutPlacement = static_cast<uint8_t>(NameIndex(AlignmentNames(), *v, 0));
  Flag(node, k.layoutsaveratiox, layoutSaveRatioX);
  Flag(node, k.layoutsaveratioy, layoutSaveRatioY);
  if (const ZVariant* v = Get(node, k.caption)) SetCaption(v->AsString(), 2);
  if (const ZVariant* v = Get(node, k.captiontype)) SetCaptionType(NameIndex(CaptionTypeNames(), *v, 0));
  {
    const ZVariant* v = Get(node, k.showhelp);
    if (v == nullptr || v->AsInt() != 0) help.showHelp = true;
  }
  if (const ZVariant* v = Get(node, k.help)) SetHelp(v->AsString());
  Flag(node, k.useparenthelp, help.useParentHelp);
  Flag(node, k.closeonescape, flags.closeOnEscape);
  Flag(node, k.movetoscreencenter, moveToScreenCenter);
  Flag(node, k.autosavestate, flags.autoSaveState);
  Flag(node, k.savewindowpos, saveWindowPos);
  Flag(node, k.savewindowsize, saveWindowSize);
  Flag(node, k.enablesavestate, enableSaveState);
  Flag(node, k.savesubcontrolstate, saveSubControlState);

  if (ZChildElements* children = g_childElementsSlot.Get()) children->CreateChildren(this, node);
}

void ZControl::WriteStructure(ZDataItem& node) {
  node.SetAttribute(ZHashedKey("ID"), ZVariant(id_));
  node.SetAttribute(ZHashedKey("SUBCONTROLS"), ZVariant(CountDescendants()));
  if (!IsShowing()) SetInt8(node, "Visible", 0);
  if (!visible_) SetInt8(node, "VisibleControl", 0);
  if (!IsEnabledInTree()) SetInt8(node, "Enabled", 0);
  if (plastic) SetInt8(node, "Plastic", 1);
  if (help.useParentHelp) SetInt8(node, "UseParentHelp", 1);
  if (help.helpRoot) SetInt8(node, "HelpRoot", 1);
  if (!help.showsHelp) SetInt8(node, "ShowSubControlHelp", 0);
  if (!flags.enabledSubControls) SetInt8(node, "EnabledSubControls", 0);
  if (IsCollapsed()) SetInt8(node, "Collapsed", 1);
  const int32_t resizability = GetResizability();
  if ((resizability & 1) == 0) SetInt8(node, "ResizableX", 0);
  if ((resizability & 2) == 0) SetInt8(node, "ResizableY", 0);
  const ZPoint size = EffectiveSize();
  node.SetAttribute(ZHashedKey("Pos"), ZVariant(Pair(placement.position.x, placement.position.y)));
  node.SetAttribute(ZHashedKey("MinSize"), ZVariant(Pair(placement.minimalSize.x, placement.minimalSize.y)));
  node.SetAttribute(ZHashedKey("Size"), ZVariant(Pair(size.x, size.y)));
  node.SetAttribute(ZHashedKey("TotalPos"), ZVariant(Pair(placement.origin.x, placement.origin.y)));
  node.SetAttribute(ZHashedKey("LayoutRatio"), ZVariant(Pair(layoutRatio.x, layoutRatio.y)));
  if (clientControl_ != nullptr) node.SetAttribute(ZHashedKey("ClientLayout"), ZVariant(clientControl_->id_));
  for (ZLayout* layout : layouts_) {
    ZString ids;
    for (int32_t i = 0; i < layout->Controls().Count(); ++i) {
      ids.Append(layout->Controls()[i]->id_);
      ids.Append(", ");
    }
    node.AddSubItem(ZString("layout"))->Value().SetText(ids);
  }
  for (ZControl* child : children_) child->WriteStructure(*node.AddSubItem(ZString("control")));
}
