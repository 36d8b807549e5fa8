// The panels a value adds to its value-entry popup below the text edit: the note
// panel of a frequency (a piano, the tuning and octave buttons) and the tempo panel
// of a time (note lengths and a tap button). Each writes a number into the popup's
// edit; the user still confirms the entry.
//
// The values reach them through g_paramPopupSlot (param/param_value.h), which
// RegisterEditorControls fills.
#pragma once

#include <cstdint>
#include <memory>

#include "gui/window/control.h"
#include "param/param_value.h"

class ZEdit;
class ZPiano;
class ZRepeaterButton;

class ZNoteFrequencyPanel : public ZControl {
 public:
  static constexpr int32_t kTuningA = 69;

  // popup holds the edit "Value"; minimum and maximum are the edited value's range.
  ZNoteFrequencyPanel(ZControl* popup, double minimum, double maximum);

  ZPiano* Piano() const { return piano_; }
  ZFrequencyLinearValue& Tuning() { return *tuning_; }
  double TuningHz() const;
  // The edit's number (a comma is a decimal point), times 1000 with "kHz", held to
  // 0.00001..20000.
  double GetEditFrequency() const;
  // -1 below 1 Hz, else the nearest MIDI note held to 0..127.
  int32_t KeyOfFrequency(double hz) const;

  void LoadState(ZDataItem& item) override;

 private:
  void SelectKeyFromEdit();
  void WriteFrequency(double hz);
  void OnPianoKey(ZEventArgs24* args);
  void OnOctave(ZEventArgs32* args);

  double minimum_, maximum_;
  ZEdit* edit_ = nullptr;
  ZPiano* piano_ = nullptr;
  std::unique_ptr<ZFrequencyLinearValue> tuning_;
  ZRepeaterButton* octaveDown_ = nullptr;
  ZRepeaterButton* octaveUp_ = nullptr;
};

class ZTempoSyncPanel : public ZControl {
 public:
  static constexpr int32_t kLengthCount = 39;
  static constexpr int32_t kQuarterNote = 16;
  // The framework's tempo in beats per minute; nothing changes it.
  static constexpr double kTempo = 120;

  explicit ZTempoSyncPanel(ZControl* popup);

  ZLiteralListParamValue& Sync() { return *sync_; }
  // The note length of a step in milliseconds at the tempo.
  static double LengthMs(int32_t step);

 private:
  void OnSync(ZEventArgs24* args);
  void OnTap(ZEventArgs32* args);

  ZEdit* edit_ = nullptr;
  std::unique_ptr<ZLiteralListParamValue> sync_;
  int64_t firstTap_ = 0;
  int64_t lastTap_ = 0;
  int32_t taps_ = 0;
};

// A value-entry popup as the values see it: the control the panels are made in.
class ZValuePopupParent final : public ZParamPopupParent {
 public:
  explicit ZValuePopupParent(ZControl& popup) : control(popup) {}
  ZControl& control;
};

// Fills g_paramPopupSlot with the panels' factory.
void RegisterValuePanels();
