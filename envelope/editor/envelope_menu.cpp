/*
 * Builds and shows the modal context menu with which a user edits the points of an envelope graph.
 * A hook placed in a global slot creates the menu for the clicked layer, runs it modally and
 * destroys it. The constructor opens the window and hands over to one long build step, which lays
 * out preset bar, drawing mode, switches, commands, tools and, if there are points to act on, the
 * curvature and smoothing panels. Control events reach the menu's methods through small relay
 * objects kept by the menu, while header switches and the preset bar use lambdas. The envelope
 * pointer may be null, in which case the controls are still built, but with switches off and
 * without the point panels.
 */
#include "envelope/editor/envelope_menu.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "app/module.h"
#include "core/exception.h"
#include "envelope/envelope_segment.h"
#include "gui/content/content.h"
#include "gui/controls/button.h"
#include "gui/controls/check_box.h"
#include "gui/controls/selector.h"
#include "gui/controls/static_controls.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/presetgui/preset_bar.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/header_button.h"
#include "gui/window/top_level_window.h"
#include "text/formatter.h"

namespace kv::envelope_internal {

// Runs one of the menu's events into a handler that takes no argument.
struct MenuRelay : ZEventReceiver {
  // The relay holds a bare pointer to the menu, so it must not fire after the menu is gone.
  ZEnvelopeGraphMenu* menu;
  void (ZEnvelopeGraphMenu::*handler)();
  // Two receivers are needed because the events differ in argument type: selectors and check boxes
  // raise the 24 form, button clicks the 32 form. Both drop the argument, so a handler has to read
  // the new state from the control itself.
  void On24(ZEventArgs24*) { (menu->*handler)(); }
  void On32(ZEventArgs32*) { (menu->*handler)(); }
};

}  // namespace kv::envelope_internal

namespace {

using kv::envelope_internal::MenuRelay;

// Label given to the guarded call for every block, so a report from any of them names the
// constructor even though the blocks sit in Build.
constexpr const char* kTrace = "ZEnvelopeGraphMenu::ZEnvelopeGraphMenu";

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 24);
  return r;
}

// Creates a relay owned by the given list and returns a bare pointer to connect an event to.
// Because the list holds unique_ptrs, that pointer stays valid when the vector grows and moves its
// elements.
MenuRelay* Relay(std::vector<std::unique_ptr<MenuRelay>>& relays, ZEnvelopeGraphMenu* menu,
                 void (ZEnvelopeGraphMenu::*handler)()) {
  auto relay = std::make_unique<MenuRelay>();
  relay->menu = menu;
  relay->handler = handler;
  relays.push_back(std::move(relay));
  return relays.back().get();
}

// A guarded block of the construction: a framework exception is swallowed, any other
// reported, and the construction goes on.
template <typename Fn>
void Guarded(Fn&& fn) {
  ZGuardedCall(kTrace, fn);
}

// Returns the layout most recently added to the container, or a new grid if it has none yet, so
// the caller can place a control without checking.
ZLayout* LastLayout(ZControl* container) {
  return container->Layouts().empty() ? new ZGridLayout(container, 1) : container->Layouts().back();
}

// A borderless container whose children stack in one column (or row).
ZControl* Stack(ZControl* parent, const char* id, int32_t orientation, ZLayout*& layout) {
  // The stack itself is no tab stop. The caller gets the inner layout through the reference and
  // still has to add the returned container to its parent's layout.
  auto* c = new ZControl(parent, ZString(id));
  c->flags.tabStop = false;
  layout = new ZObjectLayout(c, orientation);
  return c;
}

// Indexed by curve mode, so the order has to follow the mode constants. A mode added to the count
// without a name here would leave a null pointer at the end, which Build passes on to ZString.
const char* const kCurveNames[kCurveModeCount] = {"Mode 1", "Mode 2", "Mode 3", "Free 1",   "Double 1",
                                                  "Double 2", "Smooth 1", "Smooth 2", "Stairs", "Pulses",
                                                  "Saw",    "Triangles", "Sines"};

}  // namespace

// --- building blocks ---

ZButton* CreateRichTextButton(ZControl* parent, const ZString& name, const ZString& title,
                              const ZString& description) {
  // The button is created with empty content first and gets its real face at the end: two
  // paragraphs, the bold title above the description.
  ZContentRef empty;
  auto* button = new ZButton(parent, name, empty);
  ZContentRef face;
  ZContent& c = face.MakeWritable();
  SetRichText(c, ZFormatter("<p><b>{0}</b><p>{1}").ArgString(title).ArgString(description).Result());
  c.definitionAlignment = 1;
  button->SetContent(face);
  return button;
}

// --- the menu ---

ZEnvelopeGraphMenu::ZEnvelopeGraphMenu(ZGraphEditor& editor, ZEnvelopeGraph& layer,
                                       const std::vector<int32_t>& points, ZPoint click, bool insert)
    : ZControl(nullptr, ZString("EnvelopeMenu")), editor_(editor), layer_(layer), points_(points), click_(click) {
  // The window and the editor's style are in place before Build runs, so the child controls are
  // created in a menu that already has both.
  ZTopLevel::CreateWindow(this, &editor, ZString(), 1, {0, 0}, {1, 1}, 0, 0);
  InheritStyle(&editor);
  SetHelp(ZString(
      "<name>Envelope graph menu</name> provides additional features for editing the graph. Open it by "
      "right-clicking in the graph. Please note that if you right-click a point, or if some points are "
      "selected, the menu applies only to those points and offers only the features related to them. "
      "Otherwise it applies to all points."));
  Build(insert);
}

// The popup is dismissed only if it is still the current context menu; one that has since taken
// its place is left alone.
ZEnvelopeGraphMenu::~ZEnvelopeGraphMenu() {
  // A late choice of the open grid popup would reach a menu that is gone.
  if (popup_ && ZDialogRows::ContextMenu() == popup_) ZDialogRows::ReplaceContextMenu(nullptr);
  DisconnectAll();
}

// Creates a push button and places it in the given group, or in the parent's last layout if the
// group is null. A null handler leaves the click unconnected. The button is returned so that the
// caller can enable or disable it.
ZButton* ZEnvelopeGraphMenu::AddButton(ZControl* parent, ZLayout* group, const char* name, const char* text,
                                       const ZString& help, void (ZEnvelopeGraphMenu::*handler)()) {
  auto* b = new ZButton(parent, ZString(name), Text(text));
  b->fontIndex = 4;
  b->SetHelp(help);
  if (group)
    group->AddControlAndResetPlacement(b);
  else
    LastLayout(parent)->AddControlAndResetPlacement(b);
  if (handler) b->buttonClickEvent.Connect(Relay(relays_, this, handler), &MenuRelay::On32);
  return b;
}

// Adds an on/off switch to a panel's header. Unlike the check boxes it needs no relay: its click
// lambda calls the handler directly, and it captures the menu and the switch as bare pointers, so
// neither may be gone when a click arrives.
ZHeaderButton* ZEnvelopeGraphMenu::AddSwitch(ZPanel* panel, const char* name, const char* caption, const char* help,
                                             bool on, void (ZEnvelopeGraphMenu::*handler)()) {
  auto* s = new ZHeaderButton();
  s->name = ZString(name);
  s->help = ZString(help);
  s->moreFlags |= ZHeaderButton::kToggle;
  s->state.value = on ? 1 : 0;
  ZContentRef::FromText(s->icon, ZString(caption), 24);
  // The state flips before the handler runs, so a handler reading the switch sees the new value: 0
  // becomes 1, then the handler is called.
  s->onClick = [this, s, handler] {
    s->state.value = s->state.value ? 0 : 1;
    (this->*handler)();
  };
  panel->AddHeaderButton(s);
  return s;
}

// Fills the menu from top to bottom. Most steps run in their own guarded block, so one that throws
// costs only the rest of that block. Code that reads the envelope has to allow for null here.
void ZEnvelopeGraphMenu::Build(bool insert) {
  ZEnvelope* env = layer_.Envelope();
  // The preset bar: a loaded or pasted preset refreshes the menu and the graph.
  Guarded([&] {
    // The preset bar works on the layer, not on the envelope pointer read above.
    presets_.SetEnvelopeSource(&layer_, this);
    CreateRandomButton(presets_, this, false, true);
    CreatePresetButtons(presets_, this, 1, false, true, true);
    CreateClipboardButtons(presets_, this);
    presets_.presetLoaded = [this](void*) { OnGlobalChange(); };
    presets_.changed = [this](ZPresetManager&) { OnGlobalChange(); };
  });
  const int32_t count = static_cast<int32_t>(points_.size());
  // Indices outside the envelope are skipped here but still counted in count. With three indices
  // of which one is out of range, lockedCount reaches at most 2, so the Locked box stays off.
  int32_t lockedCount = 0;
  if (env)
    for (int32_t i : points_)
      if (i >= 0 && i < env->Count() && (env->Point(i).flags & kPointLocked)) ++lockedCount;
  Guarded([&] {
    const int32_t total = env ? env->Count() : 0;
    // The comparison with the total comes first, so the only point of a one-point envelope is
    // captioned as all points. Two of five points give "Properties of 2 points".
    ZString caption = count == total ? ZString("Properties of all points")
                      : count == 1   ? ZString("Point properties")
                                     : ZFormatter("Properties of {0} points").ArgInt(count).Result();
    SetCaption(caption, 2);
  });
  Guarded([&] { ZDialogRows::AddCloseButtonRow(this, ZContentRef()); });

  // This grid takes the two stacks side by side and, further down, the curvature and smoothing
  // panels.
  auto* grid = new ZGridLayout(this, 2);
  Guarded([&] {
    auto* value = new ZEnvelopeModeValue();
    if (env) {
      // The selector's value points straight at the envelope's own field, so the clamp corrects
      // the stored mode too: 7 becomes 2 and -1 becomes 0. It also means the envelope has to stay
      // alive as long as the selector uses that pointer.
      env->drawingMode = std::clamp(env->drawingMode, 0, 2);
      value->value = &env->drawingMode;
    }
    mode_ = new ZSelector(this, ZString("Mode"), value, true, true);
    mode_->fontIndex = 4;
    // Entry 2 is Bells; it is offered only if the envelope's options allow it. Removing it last in
    // the list leaves entries 0 and 1 matching their mode numbers.
    if (!env || !(env->options & kEnvelopeAllowBells)) mode_->RemoveItemAt(2);
    CreateCaptionLabel(this, Text("Mode"), mode_);
    mode_->changeEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnGlobalChange), &MenuRelay::On24);
  });

  ZLayout* flags = nullptr;
  ZControl* left = Stack(this, "Switches", ZObjectLayout::kVertical, flags);
  grid->AddControlAndResetPlacement(left);
  ZLayout* tools = nullptr;
  ZControl* right = Stack(this, "Tools", ZObjectLayout::kVertical, tools);
  grid->AddControlAndResetPlacement(right);
  Guarded([&] {
    // On only if every point concerned is locked: 3 of 3 shows on, 2 of 3 shows off. The test for
    // count > 0 is needed because an empty list would otherwise pass as 0 == 0.
    locked_ = new ZCheckBox(left, ZString("Locked"), Text("Locked"),
                            ZBoolSource::Value(count > 0 && lockedCount == count ? 1 : 0));
    locked_->SetHelp(ZString(
        "<name>Locked</name> switch locks the selected points (or all points), so they cannot be moved or "
        "changed."));
    flags->AddControlAndResetPlacement(locked_);
    // Locking has a handler of its own, whereas the snap and show boxes share OnGlobalChange.
    locked_->changeEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnLockChange), &MenuRelay::On24);
  });
  // Builds one row of a grid button followed by its snap check box. The box is returned through
  // the reference, so the menu's member is set for later use. Inside the lambda, grid means the
  // button's click handler and hides the layout of the same name outside.
  auto snapRow = [&](ZCheckBox*& box, const char* name, const char* caption, uint8_t on, const char* help,
                     const char* buttonName, int32_t icon, const char* buttonHelp,
                     void (ZEnvelopeGraphMenu::*grid)()) {
    ZLayout* row = nullptr;
    ZControl* line = Stack(left, buttonName, ZObjectLayout::kHorizontal, row);
    // The row was created under the button's id; renaming it, for example to SnaptogridXRow, keeps
    // row and button from sharing one.
    line->SetId(ZString(name).Append("Row"));
    flags->AddControlAndResetPlacement(line);
    ZContentRef face;
    ZContentRef::FromIcon(face, icon, 0);
    auto* b = new ZButton(line, ZString(buttonName), face);
    b->SetHelp(ZString(buttonHelp));
    // Ratio 0 here against 100 for the check box gives the row's spare width to the box.
    b->layoutRatio.x = 0;
    row->AddControlAndResetPlacement(b);
    box = new ZCheckBox(line, ZString(name), Text(caption), ZBoolSource::Value(on ? 1 : 0));
    box->SetHelp(ZString(help));
    box->layoutRatio.x = 100;
    row->AddControlAndResetPlacement(box);
    box->changeEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnGlobalChange), &MenuRelay::On24);
    b->buttonClickEvent.Connect(Relay(relays_, this, grid), &MenuRelay::On32);
  };
  Guarded([&] {
    snapRow(snapX_, "SnaptogridX", "Snap to grid X", env ? env->snapToGridX : 0,
            "<name>Snap to grid X</name> makes the points snap to the grid horizontally when you move them. "
            "Alternatively you can hold <control>Alt</control> while dragging a point or selection.",
            "SnapX", 56,
            "<name><img icon=snaphorizontal> Grid X</name> button lets you divide the horizontal grid into a "
            "fixed number of parts (3 to 16), so that you can snap points to these divisions. Select "
            "<value>Disable</value> to use the standard grid again.",
            &ZEnvelopeGraphMenu::OnGridButtonX);
  });
  Guarded([&] {
    snapRow(snapY_, "SnaptogridY", "Snap to grid Y", env ? env->snapToGridY : 0,
            "<name>Snap to grid Y</name> makes the points snap to the grid vertically when you move them. "
            "Alternatively you can hold <control>Alt</control> while dragging a point or selection.",
            "SnapY", 57,
            "<name><img icon=snapvertical> Grid Y</name> button lets you divide the vertical grid into a fixed "
            "number of parts (3 to 16), so that you can snap points to these divisions. Select "
            "<value>Disable</value> to use the standard grid again.",
            &ZEnvelopeGraphMenu::OnGridButtonY);
  });
  Guarded([&] {
    showPoints_ = new ZCheckBox(left, ZString("ShowEnvPoints"), Text("Show points"),
                                ZBoolSource::Value(env && env->showPoints ? 1 : 0));
    showPoints_->SetHelp(ZString("<name>Show points</name> enables the display of envelope points on the graph."));
    flags->AddControlAndResetPlacement(showPoints_);
    showPoints_->changeEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnGlobalChange), &MenuRelay::On24);
  });

  // The commands go into the same stack as the switches, so they appear below them in the left
  // column.
  ZLayout* commands = flags;
  Guarded([&] {
    if (insert) {
      ZButton* b = AddButton(left, commands, "Insert", "Insert points",
                             "<name>Insert points</name> button creates a new point where you right-clicked.",
                             &ZEnvelopeGraphMenu::OnInsertPoints);
      // At maxPoints the button is still shown but disabled.
      b->SetEnabled(env && env->Count() < layer_.maxPoints);
    }
  });
  Guarded([&] {
    AddButton(left, commands, "StepSequencer", "Step sequencer",
              "<name>Step sequencer</name> button opens a step sequencer and replaces the envelope with the steps "
              "you create in it.",
              &ZEnvelopeGraphMenu::OnStepSequencer);
  });
  Guarded([&] {
    // This return leaves only the guarded block, not Build; the later sections are still made.
    if (count == 0) return;
    ZButton* b = AddButton(left, commands, "", "Clear points",
                           "<name>Clear points</name> button deletes the selected points (or all points), except "
                           "those that cannot be deleted.",
                           &ZEnvelopeGraphMenu::OnClearPoints);
    // Clearing needs more points than the layer's minimum: with a minimum of 2, an envelope of 2
    // points disables the button and one of 3 enables it.
    b->SetEnabled(env && layer_.minPoints < env->Count());
  });

  Guarded([&] {
    // The first and last points stay put, so there must be at least one between them: the button
    // starts at three points.
    if (count > 2)
      AddButton(right, tools, "", "Distribute points",
                "<name>Distribute points</name> button spaces the selected points (or all points) equally between "
                "the first and the last one.",
                &ZEnvelopeGraphMenu::OnDistribute);
  });
  Guarded([&] {
    if (count == 0) return;
    AddButton(right, tools, "", "Randomize",
              "<name>Randomize</name> button slightly and randomly modifies the Y coordinates of all points.",
              &ZEnvelopeGraphMenu::OnRandomize);
    AddButton(right, tools, "", "Mirror X",
              "<name>Mirror X</name> button flips the selected points (or all points) horizontally.",
              &ZEnvelopeGraphMenu::OnInvertX);
    AddButton(right, tools, "", "Mirror Y",
              "<name>Mirror Y</name> button flips the selected points (or all points) vertically.",
              &ZEnvelopeGraphMenu::OnInvertY);
  });
  Guarded([&] {
    // Shared tail of the export and import help texts, so both describe the same format.
    const char* csv =
        " CSV file is a simple text format, which has multiple lines with X and Y coordinates delimited by ';'. "
        "For example: <p>0.275;0.2<p>0.438;0.5<p>0.775;0.67";
    AddButton(right, tools, "", "Export CSV",
              ZString::FromUtf8(std::string("<name>Export CSV</name> button lets you export the graph to a CSV file.") + csv),
              &ZEnvelopeGraphMenu::OnExportCsv);
    AddButton(right, tools, "", "Import CSV",
              ZString::FromUtf8(std::string("<name>Import CSV</name> button lets you select a CSV file and imports "
                                            "the graph points from it.") +
                                csv),
              &ZEnvelopeGraphMenu::OnImportCsv);
    // The list of expression functions comes from the module's text table. If fetching it threw,
    // this button and the audio one below would both be missing, as they share this guarded block.
    const std::string expression =
        "<name>Expression evaluator</name> lets you generate points based on a mathematical formula. The only "
        "input variable is 'x', so as an example you may write 'ln(x^3 + 1) - sin(x*x)'.<p><p>" +
        ModuleTextTable().GetText(ZString("F_Expressions")).ToUtf8();
    AddButton(right, tools, "", "Expression evaluator", ZString::FromUtf8(expression),
              &ZEnvelopeGraphMenu::OnExpression);
    AddButton(right, tools, "", "Analyse audio",
              "<name>Analyse audio</name> lets you analyse a portion of an audio file at specified intervals, "
              "extract its level envelope and use those levels to construct the graph's curve.",
              &ZEnvelopeGraphMenu::OnAnalyseAudio);
  });

  // Without points or without an envelope there is nothing to show curvature or smoothing for, so
  // both panels are left out and sectionPanels_ stays empty.
  if (count > 0 && env) {
    // The first listed point stands for the whole selection when the controls below get their
    // initial state. It is a copy, and an index outside the envelope falls back to a default
    // point.
    const ZEnvelopePoint first = points_[0] >= 0 && points_[0] < env->Count() ? env->Point(points_[0]) : ZEnvelopePoint();
    // The pictures are drawn before the selector items below refer to them. Each has its own
    // guard, so one that fails does not stop the others.
    for (int32_t m = 0; m < kCurveModeCount; ++m) Guarded([&] { DrawCurvePreview(typeIcons_[m], m); });
    ZLayout* sections = grid;
    Guarded([&] {
      auto* panel = new ZPanel(this, ZString("Curvature"), true);
      panel->SetCaption(ZString("Curvature"), 2);
      sections->AddControlAndResetPlacement(panel);
      sectionPanels_.push_back(panel);
      ZLayout* inside = new ZObjectLayout(panel, ZObjectLayout::kVertical);
      // The selector has no value object behind it, so a choice reaches the points only through
      // OnCurvatureChange.
      curvature_ = new ZSelector(panel, ZString("Value"), nullptr, false, false);
      for (int32_t m = 0; m < kCurveModeCount; ++m) {
        ZContentRef item;
        ZContent& c = item.MakeWritable();
        c.SetText(ZString(kCurveNames[m]));
        // The item gets the address of the menu's own bitmap, so typeIcons_ must not move or be
        // freed while the selector can still draw it.
        c.SetMaskBitmap(&typeIcons_[m]);
        curvature_->AddItem(item);
      }
      curvature_->columns = 4;
      curvature_->gridMode = true;
      // A type outside the known modes selects the nearest end of the list, a negative one the
      // first entry. The change event is connected only afterwards, so this initial choice cannot
      // reach OnCurvatureChange and alter the points.
      curvature_->SelectIndex(std::clamp(first.type, 0, kCurveModeCount - 1), false);
      inside->AddControlAndResetPlacement(curvature_);
      curvature_->changeEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnCurvatureChange), &MenuRelay::On24);
      ZButton* clear = CreateRichTextButton(panel, ZString("Clear"), ZString("Clear curvature"),
                                            ZString("Sets the curvature to the default value, a straight line."));
      inside->AddControlAndResetPlacement(clear);
      clear->buttonClickEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnClearCurvature), &MenuRelay::On32);
      // Shows the first point's flag even if the other selected points differ.
      integral_ = AddSwitch(
          panel, "IntegralCurvature", "Integral curvature",
          "<name>Integral curvature</name> makes the repeating curvature modes, such as <value>Stairs</value> or "
          "<value>Pulses</value>, always contain a whole number of steps, e.g. 1, 2, 3... If you disable this, it "
          "is also possible to have for example 2.3 steps, which however causes a discontinuity.",
          (first.flags & kPointIntegralCurvature) != 0, &ZEnvelopeGraphMenu::OnIntegralCurvature);
    });
    Guarded([&] {
      auto* panel = new ZPanel(this, ZString("Smoothing"), true);
      panel->SetCaption(ZString("Smoothing"), 2);
      sections->AddControlAndResetPlacement(panel);
      sectionPanels_.push_back(panel);
      lockSides_ = AddSwitch(panel, "LockSides", "Lock sides",
                             "<name>Lock sides</name> makes the smoothing equal on both sides of the point.",
                             (first.flags & kPointLockSides) != 0, &ZEnvelopeGraphMenu::OnLockSidesChange);
      proportional_ = AddSwitch(
          panel, "Proportional", "Proportional",
          "<name>Proportional</name> makes the size of the smoothing area defined by the shorter side.",
          (first.flags & kPointProportional) != 0, &ZEnvelopeGraphMenu::OnProportionalChange);
      // Any non-zero smoothing type shows as on; the switch does not tell several such types
      // apart.
      faster_ = AddSwitch(panel, "FasterSmoothness", "Faster smoothing",
                          "<name>Faster smoothing</name> enables a slightly faster smoothing algorithm, which "
                          "however often causes unnecessary curving.",
                          first.smoothingType != 0, &ZEnvelopeGraphMenu::OnSmoothnessCheckChange);
      ZLayout* inside = new ZObjectLayout(panel, ZObjectLayout::kVertical);
      ZButton* clear = CreateRichTextButton(panel, ZString("Clear"), ZString("Clear smoothing"),
                                            ZString("Sets the smoothing length to zero, thus smoothing is disabled."));
      inside->AddControlAndResetPlacement(clear);
      clear->buttonClickEvent.Connect(Relay(relays_, this, &ZEnvelopeGraphMenu::OnClearSmoothing), &MenuRelay::On32);
    });
  }
  // Has to come after both panels are registered, since it goes through sectionPanels_.
  EnableSections();
  // The opening itself announces a change and repaints the editor.
  ApplyAndNotify();
}

// Disables the curvature and smoothing panels in Bells mode and enables them in the others. A null
// envelope counts as enabled.
void ZEnvelopeGraphMenu::EnableSections() {
  ZEnvelope* env = layer_.Envelope();
  const bool on = !env || env->drawingMode != kEnvelopeBells;
  for (ZPanel* p : sectionPanels_) p->SetEnabled(on);
}

// --- registration ---

namespace {

// Connects the graph layer to this menu without the layer having to know the menu's class.
class MenuHook final : public ZEnvelopeGraphMenuHook {
 public:
  void ShowMenu(ZGraphEditor& editor, ZEnvelopeGraph& layer, ZPoint click, std::vector<int32_t>& points,
                bool insert) override {
    // A new menu is built for each opening, so its controls start from the envelope's current
    // state. It is destroyed as soon as the modal run returns, and no pointer to it may be kept
    // beyond that.
    auto* menu = new ZEnvelopeGraphMenu(editor, layer, points, click, insert);
    ZTopLevel::ShowModal(menu);
    ZControl::Destroy(menu);
  }
};

}  // namespace

// Call this once at start-up, before a graph needs its menu. The hook is a function-local static,
// so the address in the slot stays valid until the program ends, and a repeated call just stores
// the same address again.
void RegisterEnvelopeGraphMenu() {
  static MenuHook hook;
  g_envelopeGraphMenuSlot.Set(&hook);
}
