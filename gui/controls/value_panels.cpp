/*
 * Adds helper panels to a value-entry popup that turn a piano key, an octave step, a note length
 * or a tapped rhythm into text in the popup's edit. That edit is the link between panel and popup:
 * the note panel reads and writes it, the tempo panel only writes. Each panel finds the edit and
 * places itself in the popup from its own constructor. A static factory picks the panel by popup
 * kind and is made available through a slot.
 */
#include "gui/controls/value_panels.h"

#include <algorithm>
#include <cmath>

#include "core/clock.h"
#include "core/number_text.h"
#include "gui/controls/button.h"
#include "gui/controls/edit.h"
#include "gui/controls/piano.h"
#include "gui/controls/value_controls.h"
#include "gui/factory/object_layout.h"
#include "gui/window/layout.h"
#include "text/scanner.h"

namespace {

// Null when the popup has no such control or it is not a ZEdit, so users of the result check it
// first.
ZEdit* PopupEdit(ZControl* popup) { return dynamic_cast<ZEdit*>(popup->FindControlById(ZString("Value"))); }

// The panel joins the popup's last layout, below the edit.
void AddToPopup(ZControl* popup, ZControl* panel) {
  if (!popup->Layouts().empty()) popup->Layouts().back()->AddControlAndResetPlacement(panel);
}

ZContentRef Text(const char* text) {
  ZContentRef r;
  ZContentRef::FromText(r, ZString(text), 24);
  return r;
}

// Three entries per length, in the order triplet, plain, dotted, from shortest to longest.
// LengthMs computes from the index alone, so the order must not change: index 16 is "1/4", 15 its
// triplet and 17 its dotted form.
const char* const kLengthNames[ZTempoSyncPanel::kLengthCount] = {
    "1/128 T", "1/128", "1/128 D", "1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T",
    "1/16",    "1/16 D", "1/8 T",  "1/8",    "1/8 D", "1/4 T",  "1/4",  "1/4 D",  "1/2 T",  "1/2",
    "1/2 D",   "1 T",    "1",      "1 D",    "2 T",   "2",      "2 D",  "4 T",    "4",    "4 D",
    "8 T",     "8",      "8 D",    "16 T",   "16",    "16 D",   "32 T", "32",     "32 D"};

}  // namespace

// --- the note panel ------------------------------------------------------------------

ZNoteFrequencyPanel::ZNoteFrequencyPanel(ZControl* popup, double minimum, double maximum)
    : ZControl(popup, ZString("NoteToFrequency")), minimum_(minimum), maximum_(maximum) {
  SetControlType(ZControlType::kEmpty);
  flags.tabStop = false;
  edit_ = PopupEdit(popup);
  tuning_ = std::make_unique<ZFrequencyLinearValue>(440.0, 400.0, 480.0);
  tuning_->defaultValue = 440;
  // A range of 80 Hz times 0.00025 gives steps of 0.02 Hz, and the largest increment is ten times
  // that, 0.2 Hz.
  tuning_->increment = (480.0 - 400.0) * 0.00025;
  tuning_->maxIncrement = tuning_->increment * 10;

  piano_ = new ZPiano(this, ZString("Piano"), 2);
  piano_->minClientSize.x = 2 * ZPiano::kOctaveWidth;
  piano_->pianoFlags |= ZPiano::kKeepSelectedInView;
  piano_->clickEvent.Connect(this, &ZNoteFrequencyPanel::OnPianoKey);
  SetClientControl(piano_);
  // Needs the edit, the tuning and the piano, so it can't move above any of them.
  SelectKeyFromEdit();

  auto* row = new ZSideLayout(this, ZSideLayout::kBottom);
  auto* tuningButton = new ZValueButton(this, ZString("Tuning"), tuning_.get(), false);
  tuningButton->SetCaption(ZString("Tuning"));
  row->AddControlAndResetPlacement(tuningButton);
  octaveDown_ = new ZRepeaterButton(this, ZString("Octave down"), Text("Octave down"));
  octaveUp_ = new ZRepeaterButton(this, ZString("Octave up"), Text("Octave up"));
  for (ZRepeaterButton* b : {octaveDown_, octaveUp_}) {
    row->AddControlAndResetPlacement(b);
    b->buttonClickEvent.Connect(this, &ZNoteFrequencyPanel::OnOctave);
  }
  AddToPopup(popup, this);
}

double ZNoteFrequencyPanel::TuningHz() const { return *tuning_->value; }

double ZNoteFrequencyPanel::GetEditFrequency() const {
  if (!edit_) return 0.00001;
  const ZString& text = edit_->Text();
  double hz = ToDouble(text);
  if (text.FindNoCase(ZString("kHz")) >= 0) hz *= 1000;
  // The lower limit stays above zero, which keeps the logarithm in KeyOfFrequency defined. "1.5
  // kHz" gives 1500 and "30 kHz" is cut to 20000.
  return std::clamp(hz, 0.00001, 20000.0);
}

int32_t ZNoteFrequencyPanel::KeyOfFrequency(double hz) const {
  if (hz < 1) return -1;
  // Twelve keys make a doubling, counted from the tuning key: at 440 Hz tuning, 880 lands 12 keys
  // above it, while 450 is only 0.39 of a key off and rounds back to it.
  const double note = std::nearbyint(12 * std::log2(hz / TuningHz()) + kTuningA);
  return int32_t(std::clamp(note, 0.0, 127.0));
}

void ZNoteFrequencyPanel::SelectKeyFromEdit() {
  // Frequencies under 1 Hz come back as -1, which the clamp turns into the lowest key.
  const int32_t key = std::clamp(KeyOfFrequency(GetEditFrequency()), 0, 127);
  piano_->SetSelectedKey(ZBinding<int32_t>(key), true);
}

void ZNoteFrequencyPanel::WriteFrequency(double hz) {
  if (edit_) edit_->SetText(DoubleToString(hz, 4));
}

void ZNoteFrequencyPanel::OnPianoKey(ZEventArgs24*) {
  const int32_t key = piano_->SelectedKey();
  // The inverse of KeyOfFrequency: 3 keys above the tuning key at 440 Hz give about 523.25 Hz.
  WriteFrequency(TuningHz() * std::pow(2.0, (key - kTuningA) / 12.0));
}

void ZNoteFrequencyPanel::OnOctave(ZEventArgs32* args) {
  WriteFrequency(GetEditFrequency() * (args->sender == octaveDown_ ? 0.5 : 2));
}

void ZNoteFrequencyPanel::LoadState(ZDataItem& item) {
  ZControl::LoadState(item);
  // Runs after the base has loaded, so the selected key follows the edit's text.
  SelectKeyFromEdit();
}

// --- the tempo panel -------------------------------------------------------------------

ZTempoSyncPanel::ZTempoSyncPanel(ZControl* popup) : ZControl(popup, ZString("NoteToFrequency")) {
  SetControlType(ZControlType::kEmpty);
  flags.tabStop = false;
  edit_ = PopupEdit(popup);
  sync_ = std::make_unique<ZLiteralListParamValue>(kLengthNames, kLengthCount, nullptr, kQuarterNote);
  auto* row = new ZSideLayout(this, ZSideLayout::kTop);
  auto* sync = new ZValueButton(this, ZString("Sync"), sync_.get(), false);
  sync->changeEvent.Connect(this, &ZTempoSyncPanel::OnSync);
  row->AddControlAndResetPlacement(sync);
  auto* tap = new ZButton(this, ZString("Tap"), Text("Tap"));
  tap->buttonClickEvent.Connect(this, &ZTempoSyncPanel::OnTap);
  row->AddControlAndResetPlacement(tap);
  AddToPopup(popup, this);
}

double ZTempoSyncPanel::LengthMs(int32_t step) {
  step = std::clamp(step, 0, kLengthCount - 1);
  // This is how many such notes fill a whole note. Step 16 gives 128 / 32 = 4, which at a tempo of
  // 120 is 500 ms. Its triplet has 6 to the whole note, about 333 ms, and its dotted form 2.67, or
  // 750 ms.
  double c = 128.0 / double(1 << (step / 3));
  if (step % 3 == 0) c *= 1.5;
  if (step % 3 == 2) c *= 2.0 / 3.0;
  return 240000 / (kTempo * c);
}

void ZTempoSyncPanel::OnSync(ZEventArgs24*) {
  const int32_t step = *sync_->value;
  if (edit_) edit_->SetText(DoubleToString(LengthMs(step), 4));
}

void ZTempoSyncPanel::OnTap(ZEventArgs32*) {
  const int64_t now = ZNowMs();
  const int64_t d = now - lastTap_;
  // A pause of more than two seconds, or a clock that went backwards, starts a new series.
  if (d >= 2001 || d < 0) {
    firstTap_ = now;
    taps_ = 0;
  } else {
    // Counts the gaps between taps, and gaps under 10 ms are left out. Taps at 0, 500 and 1010 ms
    // make two gaps and give 1010 / 2 = 505 ms. The test for a positive count also prevents a
    // division by zero.
    if (d > 9) ++taps_;
    if (taps_ > 0 && edit_) {
      ZString text = IntToString((now - firstTap_) / taps_);
      text.Append(ZString(" ms"));
      edit_->SetText(text);
    }
  }
  lastTap_ = now;
}

// --- the factory -------------------------------------------------------------------------

namespace {

class ZValuePanelFactory final : public ZParamPopupFactory {
 public:
  bool CreatePopup(ZParamPopupKind kind, ZParamPopupParent& parent, double lowHz, double highHz) override {
    auto* popup = dynamic_cast<ZValuePopupParent*>(&parent);
    // Another kind of parent is refused before anything is created.
    if (!popup) return false;
    // The panel is the popup's child, which owns it.
    if (kind == ZParamPopupKind::kPianoFrequency)
      new ZNoteFrequencyPanel(&popup->control, lowHz, highHz);
    else
      new ZTempoSyncPanel(&popup->control);
    return true;
  }
};

ZValuePanelFactory g_valuePanelFactory;

}  // namespace

// The slot receives a pointer to a static object, so it stays valid while the program runs.
void RegisterValuePanels() { g_paramPopupSlot.Set(&g_valuePanelFactory); }
