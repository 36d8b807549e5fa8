#include "gui/dialogs/style_windows.h"

#include <cmath>

#include "core/array.h"
#include "core/exception.h"
#include "gui/controls/button.h"
#include "gui/controls/selector.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/dialogs/color_editor.h"
#include "gui/styles/base_style.h"
#include "gui/styles/style_creation.h"
#include "gui/styles/textured_style.h"
#include "gui/window/top_level_window.h"
#include "gui/window/windows.h"
#include "gui/window/windows_module.h"

namespace {

const char* const kSizeNames[12] = {"60%",  "70%",  "80%",  "90%",  "100%", "120%",
                                    "140%", "160%", "180%", "200%", "250%", "300%"};
const int32_t kSizePercents[12] = {60, 70, 80, 90, 100, 120, 140, 160, 180, 200, 250, 300};
const char* const kColourRoles[5] = {"Background", "Title & border", "Text & shapes", "Highlights",
                                     "Inactive window overlay"};

const char* const kColorsHelp =
    "<name>Color settings</name> panel contains additional visual settings for the selected style, mainly colors, "
    "so you can alter the appearance of the selected style. The presets available here are the color schemes "
    "(palettes) available for the style. You can organise them into folders, manage, export and import them. "
    "<p>When you first look at the schemes for a particular style, you will see 8 color schemes in the Root "
    "folder. There may be more, and there may be some in sub-folders. These first 8 (remember that they run "
    "across, then down) have a special use: when the default style is selected for a plugin, its color scheme is "
    "chosen from these 8 presets depending on the category into which the software falls (with one or two "
    "exceptions). The recommended conventions for the color schemes, in this order, are:<p>Blue - dynamics<p>Green "
    "- equalization, filtering<p>Brown - reverb, delay<p>Grey/blue - modulation<p>Red - limiting, saturation, "
    "distortion<p>Cyan/yellow - stereo<p>Purple/pink - time, pitch, unison...<p>Grey - utilities, tools<p>"
    "Most styles tell their schemes apart by the Background color, some by the Highlights color, and the "
    "brightest ones by both.";
const char* const kColourButtonsHelp =
    "<name>Color</name> buttons (<value>Background</value>, <value>Title & border</value>, <value>Text & "
    "shapes</value>, <value>Highlights</value> and <value>Inactive window overlay</value>) each open a color "
    "editor that lets you configure the corresponding color of the style.";
const char* const kInvertHelp =
    "<name>Invert</name> switch inverts the colors of the style, so that bright colors become dark and vice versa.";
const char* const kUpperCaseHelp = "<name>Upper-case</name> switch makes most labels display in upper-case letters.";
const char* const kOkHelp = "<name><img icon=ok> Ok</name> button accepts the settings and closes the window.";
const char* const kCancelHelp =
    "<name><img icon=cancel> Cancel</name> button discards all changes and closes the window.";

ZContentRef Text(const char* text) {
  ZContentRef c;
  ZContentRef::FromLiteral(c, text, 24);
  return c;
}

ZBaseStyle* AsBase(ZStyle* style) { return dynamic_cast<ZBaseStyle*>(style); }

// The module's main control: the window of its own is made on it.
ZControl* MainControlFor(ZControl* owner, ZStyle* style) {
  if (ZWindowsModule* m = style ? dynamic_cast<ZWindowsModule*>(style->OwnerModule()) : nullptr)
    if (m->RootControl()) return m->RootControl();
  ZControl* c = owner;
  while (c && !c->IsPlaceholder()) c = c->Parent();
  return c;
}

// A header switch of a panel: its state is the edited flag.
ZHeaderButton* HeaderSwitch(ZControl* panel, const char* name, const char* caption, const char* help, bool on,
                            std::function<void()> changed) {
  auto* b = new ZHeaderButton();
  b->name = ZString(name);
  ZContentRef::FromLiteral(b->icon, caption, 24);
  b->help = ZString(help);
  b->moreFlags |= ZHeaderButton::kSwitch;
  b->state.value = on ? 1 : 0;
  b->onClick = std::move(changed);
  panel->AddHeaderButton(b);
  return b;
}

}  // namespace

// ---- the base window ------------------------------------------------------------

ZBaseStyleConfiguration::ZBaseStyleConfiguration(ZControl* owner, ZStyle* style)
    : ZControl(MainControlFor(owner, style), ZString("ZBaseStyleConfiguration")),
      presets(AsBase(style)),
      savedSettings("Style"),
      configured_(style) {
  ZControl* ownerWindow = owner && !owner->IsPlaceholder() ? owner->Window() : nullptr;
  if (ownerWindow && ownerWindow->IsPlaceholder()) ownerWindow = nullptr;
  ZTopLevel::CreateWindow(this, ownerWindow, ZString("Style configuration"), 0, {0, 0}, {1, 1}, 0, 0);
  SetCaption(ZString("Style configuration"), 2);
  SetControlType(ZControlType::kWindow);
  SetStyle(style);
  if (style) style->SaveSettings(&savedSettings);
  presets.presetLoaded = [this](void*) { OnPresetLoaded(); };
}

ZBaseStyleConfiguration::~ZBaseStyleConfiguration() { presets.presetLoaded = nullptr; }

void ZBaseStyleConfiguration::OnStyleChosen(ZEventArgs24*) { Apply(true, false); }
void ZBaseStyleConfiguration::OnSettingChanged(ZEventArgs24*) { Apply(false, false); }
void ZBaseStyleConfiguration::OnPresetLoaded() {
  Apply(false, true);
  ZEventArgs24 args{nullptr, this, 0};
  changeEvent.Post(&g_mainEventQueue, args);
}

void ZBaseStyleConfiguration::OnCancel(ZEventArgs32*) {
  MakeModuleStyleExclusive();
  if (ZStyle* s = Style()) s->ApplySettings(&savedSettings);
  RebuildStyle(true);
  EndModal(zmodal::kCancel);
}

void ZBaseStyleConfiguration::MakeModuleStyleExclusive() {
  ZStyle* old = Style();
  ZWindows* windows = ZWindows::Get();
  if (!old || !windows) return;
  ZWindowsModule* module = dynamic_cast<ZWindowsModule*>(old->OwnerModule());
  ZStyle* made = windows->MakeStyleExclusive(old);
  if (made == old) return;
  if (module && module->Style() == old) module->SetStyle(made);
  if (configured_ == old) configured_ = made;
  presets.SetStyle(AsBase(made));
  // This window and the module's windows painted by the shared style follow the copy.
  const std::vector<ZControl*> list = windows->WindowList();
  for (ZControl* w : list) {
    if (w->Style() != old) continue;
    const bool ours = w == this || w == OwnerWindow() ||
                      (module && module->RootControl() && w->Parent() == module->RootControl());
    if (ours) w->SetStyle(made);
  }
}

void ZBaseStyleConfiguration::RebuildStyle(bool makeExclusive) {
  if (makeExclusive) MakeModuleStyleExclusive();
  ZStyle* style = Style();
  if (!style) return;
  const bool panelShown = presetPanel && presetPanel->IsVisibleInTree(true);
  const ZPoint kept = panelShown ? presetPanel->placement.size : ZPoint{0, 0};
  style->Build(style->OwnerModule());
  styleChanged = true;
  if (ZWindows* windows = ZWindows::Get()) windows->UpdateStyle(style);
  // The mouse over this window keeps its hover; elsewhere the window is activated.
  const bool under = hovered || HoveredChild() != nullptr;
  if (panelShown) {
    // The layout gives the panel its size: it keeps the old one as its least.
    const ZPoint now = presetPanel->placement.size;
    if (now.x < kept.x || now.y < kept.y) {
      ZStyleWindowPainter* painter = style->GetWindowPainter(this);
      const ZPoint inner = presetPanel->placement.styleClientRect.IsEmpty()
                               ? ZPoint{0, 0}
                               : ZPoint{now.x - presetPanel->placement.styleClientRect.Width(),
                                        now.y - presetPanel->placement.styleClientRect.Height()};
      const ZPoint client{std::max(now.x, kept.x) - inner.x, std::max(now.y, kept.y) - inner.y};
      presetPanel->minClientSize = painter ? ZPoint{painter->UnscaleValue(presetPanel, client.x, false),
                                                    painter->UnscaleValue(presetPanel, client.y, true)}
                                           : client;
      presetPanel->RequestRelayout();
      RequestRelayout();
    }
  }
  if (!under) ActivateWindow();
}

// ---- the styles window ----------------------------------------------------------

int32_t ZTexturedStyleConfiguration::SizeIndexOf(double factor) {
  const double p = std::nearbyint(100.0 * factor);
  const int32_t limits[12] = {61, 71, 81, 91, 101, 121, 141, 161, 181, 201, 251, 301};
  for (int32_t i = 0; i < 12; ++i)
    if (p < limits[i]) return i;
  return 4;
}

int32_t ZTexturedStyleConfiguration::SizePercent(int32_t index) {
  return index >= 0 && index < 12 ? kSizePercents[index] : 100;
}

int32_t ZTexturedStyleConfiguration::StyleColumns(int32_t n) {
  const int32_t root = n > 0 ? int32_t(std::sqrt(double(n))) : 0;
  return std::clamp(root, 1, 4);
}

ZTexturedStyleConfiguration::ZTexturedStyleConfiguration(ZControl* owner, ZStyle* style)
    : ZBaseStyleConfiguration(owner, style),
      names_(std::make_unique<ZStringArray>()),
      sizeNames_(std::make_unique<ZStringArray>()) {
  auto* bottom = new ZSideLayout(this, ZSideLayout::kBottom);
  auto* body = new ZObjectLayout(this, ZObjectLayout::kVertical);

  ZStyle* inUse = Style();
  if (inUse) inUse->GetStyleNames(*names_);
  styles = new ZSelector(this, ZString("Styles"), nullptr, false, false);
  styles->fontIndex = 5;
  styles->minClientSize = {300, 200};
  styles->gridMode = true;
  styles->columns = StyleColumns(names_->Count());
  const auto* textured = dynamic_cast<ZTexturedStyle*>(inUse);
  int32_t selected = 0;
  for (int32_t i = 0; i < names_->Count(); ++i) {
    ZContentRef item;
    ZContentRef::FromText(item, (*names_)[i], 24);
    styles->AddItem(item);
    if (textured && (*names_)[i].EqualsNoCase(textured->StyleName())) selected = i;
  }
  styles->SelectIndex(selected, false);
  body->AddControlAndResetPlacement(styles);
  styles->changeEvent.Connect(static_cast<ZBaseStyleConfiguration*>(this), &ZBaseStyleConfiguration::OnStyleChosen);

  auto* sizePanel = new ZPanel(this, ZString("size"), true);
  sizePanel->SetCaption(ZString("Size"), 2);
  sizePanel->layoutRatio.y = 0;  // the style list takes the spare height
  body->AddControlAndResetPlacement(sizePanel);
  auto* sizeGrid = new ZGridLayout(sizePanel, 2);
  for (const char* n : kSizeNames) sizeNames_->Add(ZString(n));
  const auto* base = AsBase(inUse);
  size_ = std::make_unique<ZStringListParamValue>(sizeNames_.get(), nullptr, 4);
  *size_->value = SizeIndexOf(base ? base->Resize() : 1.0);
  auto* resizeLabel = new ZLabel(sizePanel, ZString("ResizeLabel"), Text("Resize"));
  sizeGrid->AddControlAndResetPlacement(resizeLabel);
  resize = new ZSelector(sizePanel, ZString("Resize"), size_.get(), false, true);
  resize->gridMode = true;
  resize->columns = 6;
  sizeGrid->AddControlAndResetPlacement(resize);
  resize->changeEvent.Connect(static_cast<ZBaseStyleConfiguration*>(this), &ZBaseStyleConfiguration::OnSettingChanged);

  colors = new ZPanel(this, ZString("colors"), true);
  colors->SetCaption(ZString("Color settings"), 2);
  colors->SetHelp(ZString(kColorsHelp));
  colors->layoutRatio.y = 0;
  body->AddControlAndResetPlacement(colors);
  auto* grid = new ZGridLayout(colors, 4);
  for (int32_t i = 0; i < 5; ++i) {
    ZString id("maincoloreditor");
    id.Append(ZString(std::to_string(i).c_str()));
    ZString labelId(id);
    labelId.Append(ZString("Label"));
    grid->AddControlAndResetPlacement(new ZLabel(colors, labelId, Text(kColourRoles[i])));
    colourButtons[i] = new ZColorSelectButton(colors, id);
    colourButtons[i]->minClientSize = {48, 32};
    colourButtons[i]->SetHelp(ZString(kColourButtonsHelp));
    grid->AddControlAndResetPlacement(colourButtons[i]);
    colourButtons[i]->changeEvent.Connect(static_cast<ZBaseStyleConfiguration*>(this),
                                          &ZBaseStyleConfiguration::OnSettingChanged);
  }
  auto changed = [this] { OnSettingChanged(nullptr); };
  invertSwitch = HeaderSwitch(colors, "InvertColors", "Invert", kInvertHelp, false, changed);
  upperCaseSwitch = HeaderSwitch(colors, "EnableUpperCase", "Upper-case", kUpperCaseHelp, true, changed);
  TakeLookOf(inUse);

  ok = new ZButton(this, ZString("ok"), ZStandardButtonKind::kOk);
  ok->minClientSize = {0, 24};
  ok->SetHelp(ZString(kOkHelp));
  bottom->AddControlAndResetPlacement(ok);
  cancel = new ZButton(this, ZString("cancel"), ZStandardButtonKind::kCancel);
  cancel->modalValue = 0;  // Cancel restores first, then ends the loop itself
  cancel->minClientSize = {0, 24};
  cancel->SetHelp(ZString(kCancelHelp));
  bottom->AddControlAndResetPlacement(cancel);
  cancel->buttonClickEvent.Connect(static_cast<ZBaseStyleConfiguration*>(this), &ZBaseStyleConfiguration::OnCancel);

  presets.SetStyleName(SelectedStyleName());
}

ZTexturedStyleConfiguration::~ZTexturedStyleConfiguration() {
  // The selector shows the value; it goes first.
  if (resize) resize->SetValue(nullptr, false);
}

ZString ZTexturedStyleConfiguration::SelectedStyleName() const {
  if (names_->IsEmpty()) return ZString();
  const int32_t i = std::clamp(styles->SelectedIndex(), 0, names_->Count() - 1);
  return (*names_)[i];
}

void ZTexturedStyleConfiguration::TakeLookOf(ZStyle* style) {
  const ZBaseStyle* base = AsBase(style);
  if (!base) return;
  for (int32_t i = 0; i < 5; ++i) {
    colours_[i] = base->ConfiguredMainColor(i).value;
    colourButtons[i]->SetColour(colours_[i]);
  }
  invertSwitch->state.value = base->InvertColors() ? 1 : 0;
  upperCaseSwitch->state.value = base->EnableUpperCase() ? 1 : 0;
  invertSwitch->changed = upperCaseSwitch->changed = true;
}

void ZTexturedStyleConfiguration::Apply(bool styleChangedNow, bool fromPreset) {
  ZStyle* style = Style();
  if (!style) return;
  ZDataItem item("Style");
  style->SaveSettings(&item);
  if (!fromPreset) {
    item.SetAttribute(ZHashedKey("Style"), ZVariant(SelectedStyleName()));
    if (!styleChangedNow)
      for (int32_t i = 0; i < 5; ++i) {
        colours_[i] = colourButtons[i]->Colour();
        item.SetAttribute(ZHashedKey(MainColorKeyName(i)), ZVariant(ZColor::ToHexText(ZColor(colours_[i]))));
      }
    item.SetAttribute(ZHashedKey("Resize"), ZVariant(SizePercent(resize->SelectedIndex()) * 0.01));
    ZVariant flag;
    flag.SetInt8(invertSwitch->state.value ? 1 : 0);
    item.SetAttribute(ZHashedKey("InvertColors"), flag);
    flag.SetInt8(upperCaseSwitch->state.value ? 1 : 0);
    item.SetAttribute(ZHashedKey("EnableUpperCase"), flag);
    if (styleChangedNow) {
      // The new style starts from its colour scheme's colours.
      for (int32_t i = 0; i < 5; ++i) item.RemoveAttribute(ZHashedKey(MainColorKeyName(i)));
      flag.SetInt8(1);
      item.SetAttribute(ZHashedKey("SetDefaultColors"), flag);
    }
  }
  MakeModuleStyleExclusive();
  style = Style();
  style->ApplySettings(&item);
  RebuildStyle(false);
  if (styleChangedNow || fromPreset) TakeLookOf(configured_);
  presets.SetStyleName(SelectedStyleName());
}

// ---- the textured style's window and the dialog opener --------------------------

namespace {

// Opens the styles window of the module's style modally; a module whose style
// did not build is shown the newest style there is.
class ZStyleWindowOpener : public ZStyleDialogOpener {
 public:
  ZControl* CreateTexturedStyleWindow(ZControl* parent, ZTexturedStyle* style) override {
    return new ZTexturedStyleConfiguration(parent, style);
  }
  void OpenStyleSettingsDialog(ZWindowsModule& module, uint8_t defaultChoice) override {
    (void)defaultChoice;
    ZWindows* windows = ZWindows::Get();
    ZStyle* style = module.Style();
    if (!style && windows && !windows->StyleList().empty()) style = windows->StyleList().back();
    if (!style || !module.RootControl()) return;
    ZControl* w = style->CreateConfigurationWindow(module.RootControl());
    if (!w) return;
    ZTopLevel::ShowModal(w);
    ZControl::Destroy(w);
  }
};

}  // namespace

void RegisterStyleWindows() {
  static ZStyleWindowOpener opener;
  g_styleDialogSlot.Set(&opener);
}
