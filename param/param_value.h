// Parameter values: the model behind every control that edits a number or a
// choice, and behind settings that GUI definitions declare. A value is bound to a
// variable (its own storage or one of its owner's), knows its range, default,
// increments and display format, and converts between the value, its display
// text, its storage text, a 0-to-1 position for drawing and dragging, and a
// caption content.
//
//   int32_t voices = 8;
//   ZIntParamValue v(&voices, 1, 64);   // default 8, increments from the range
//   v.SetPosition(1.0);                 // voices == 64
//   v.SerializeState(kParamStore, item); // written only when not at its default
//
// Definitions and stored state are read and written through ZParamAttributes,
// which the data tree implements over its items (param/param_state.h).
//
// Pitfalls:
//  - Every operation that assigns the value sets `changed`, also when the value
//    stays the same; only the owner clears it. SetText does not set it.
//  - ReadDefinition runs OnRangeChanged last, so the increments always come from
//    the range, whatever "inc" and "maxinc" say.
//  - CreatePopup adds nothing until the GUI installs its popup factory.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/content_ref.h"
#include "core/hash_set.h"
#include "core/slot.h"
#include "core/string.h"
#include "text/keyword_table.h"

class ZInputFilter;
class ZStringArray;

// The attribute access the values need of a definition or state item.
class ZParamAttributes {
 public:
  virtual ~ZParamAttributes() = default;
  // Looks the attribute up; the readers below read the one found last.
  virtual bool HasAttribute(const ZHashedKey& key) = 0;
  virtual ZString GetText() const = 0;
  virtual int32_t GetInt() const = 0;
  // Wide integers are read whole, not through the 32-bit form.
  virtual int64_t GetInt64() const { return GetInt(); }
  virtual double GetDouble() const = 0;
  // Replaces the attribute with that key, or appends it, as a text.
  virtual void SetText(const ZHashedKey& key, const ZString& text) = 0;
};

// Bit 0 of SerializeState's flags: store into the item (else load from it).
constexpr uint32_t kParamStore = 1;

// An object hung on a value by its creator; deleted with the value when owned.
class ZParamAttachedObject {
 public:
  virtual ~ZParamAttachedObject() = default;
};

struct ZParamAttachment {
  static constexpr int32_t kHoldsObject = 2;
  int32_t kind = 0;
  ZParamAttachedObject* object = nullptr;
  bool owned = false;
};

class ZParameterValue : public ZPropertyObject {
 public:
  ZParameterValue() : id("value") {}
  ZParameterValue(const ZParameterValue&) = delete;
  ZParameterValue& operator=(const ZParameterValue&) = delete;
  ~ZParameterValue() override;

  // The storage text.
  virtual ZString GetText() { return ZString(); }
  virtual void SetText(const ZString& text) { (void)text; }
  // True when the value was different before.
  virtual bool ResetToDefault() = 0;
  virtual bool IsDefault() { return false; }
  // Loads the value from the attribute named `id`, or resets it when the item has
  // none; stores it there only when it is not at its default.
  virtual void SerializeState(uint32_t flags, ZParamAttributes& item);

  void ReadId(ZParamAttributes& definition);

  ZTinyString id;
  ZParamAttachment attached;
  uint8_t creatorFlag = 0;
};

// The popups a value can open belong to the GUI, which registers this factory; with
// none CreatePopup adds none.
enum class ZParamPopupKind : int32_t {
  kNoteFrequency,   // tempo sync of a time value
  kPianoFrequency,  // picks a frequency by note, lowHz to highHz
};
// The GUI's popup window that a value's popup editors join; the GUI derives its own.
class ZParamPopupParent {
 public:
  virtual ~ZParamPopupParent() = default;
};
class ZParamPopupFactory {
 public:
  virtual ~ZParamPopupFactory() = default;
  // Adds the editor of that kind to the popup; true when it added one.
  virtual bool CreatePopup(ZParamPopupKind kind, ZParamPopupParent& parent, double lowHz, double highHz) = 0;
};
extern ZSlot<ZParamPopupFactory> g_paramPopupSlot;

class ZParamValue : public ZParameterValue {
 public:
  virtual void ReadDefinition(ZParamAttributes& definition) = 0;
  virtual const ZInputFilter& GetInputFilter() = 0;
  virtual ZString GetDisplayText() { return FormatValue(); }
  virtual ZString FormatValue() = 0;
  virtual ZContentRef GetContent();
  // True when the value changed.
  virtual bool ParseDisplayText(const ZString& text) = 0;
  // Adds the value's own popup editor (a note keyboard for a frequency) to the GUI's
  // popup; true when it added one.
  virtual bool CreatePopup(ZParamPopupParent& parent) {
    (void)parent;
    return false;
  }
  virtual void Clamp() = 0;
  virtual bool StepBy(int32_t count, int32_t shift) = 0;
  virtual bool Nudge(int32_t delta) = 0;
  virtual bool SetFromPeriod(double seconds) {
    (void)seconds;
    return false;
  }
  // The curve between the linear fraction of the range and the drawn position.
  virtual double ShapeForward(double fraction) { return fraction; }
  virtual double ShapeInverse(double position) { return position; }
  virtual void ShapeInverseArray(double* values, int32_t count) {
    (void)values;
    (void)count;
  }
  virtual void ShapeInverseArrayFloat(float* values, int32_t count) {
    (void)values;
    (void)count;
  }
  virtual double ValueToPosition(double value) = 0;
  virtual double GetPosition() = 0;
  virtual double GetDisplayPosition() { return GetPosition(); }
  virtual bool SetPosition(double position) = 0;
  // The display text that SetPosition(position) would give.
  virtual ZString FormatPosition(double position) = 0;
  virtual ZContentRef GetPositionContent(double position);
  // 0 when the text names no value.
  virtual double ParsePosition(const ZString& text) = 0;
  virtual double GetCentrePosition() = 0;
  // Where the default value lies (0..1): value bars grow from there.
  virtual double GetDefaultPosition() = 0;
  // Choices by index (lists, enumerations), rather than numbers.
  virtual bool IsEnumerated() { return false; }
  virtual int32_t GetStepCount() = 0;
  virtual ZContentRef GetStepContent(int32_t index) = 0;
  virtual bool SetStep(int32_t index) = 0;
  // The columns a value control's choice popup lists the steps in; 0: one column.
  virtual int32_t GetPopupColumns() { return 0; }
};

// A numeric value of type T (int16_t, int32_t, int64_t, float or double).
template <class T>
class ZRangedParamValue : public ZParamValue {
 public:
  // From a definition: ReadDefinition sets it up.
  ZRangedParamValue();
  // Bound to a variable (null: its own storage, starting at 0); the current value
  // becomes the default.
  ZRangedParamValue(T* variable, T minimum, T maximum);
  // Its own storage, starting at the initial value.
  ZRangedParamValue(T initial, T minimum, T maximum);

  ZString GetText() override;
  void SetText(const ZString& text) override;
  bool ResetToDefault() override;
  bool IsDefault() override;
  void SerializeState(uint32_t flags, ZParamAttributes& item) override;

  void ReadDefinition(ZParamAttributes& definition) override;
  const ZInputFilter& GetInputFilter() override;
  ZString FormatValue() override { return FormatNumber(*value); }
  bool ParseDisplayText(const ZString& text) override;
  void Clamp() override;
  bool StepBy(int32_t count, int32_t shift) override;
  bool Nudge(int32_t delta) override;
  double ValueToPosition(double v) override;
  double GetPosition() override;
  double GetDisplayPosition() override;
  bool SetPosition(double position) override;
  ZString FormatPosition(double position) override { return FormatNumber(PositionToValue(position)); }
  double ParsePosition(const ZString& text) override;
  double GetCentrePosition() override { return ShapeForward(centre); }
  double GetDefaultPosition() override;
  int32_t GetStepCount() override;
  ZContentRef GetStepContent(int32_t index) override;
  bool SetStep(int32_t index) override;

  virtual void OnRangeChanged();
  virtual T PositionToValue(double position);
  virtual void PositionsToValues(double* values, int32_t count);
  virtual void PositionsToValuesFloat(float* values, int32_t count);

  T storage{};
  T* value = &storage;
  bool changed = true;
  T minimum;
  T maximum;
  T increment;
  T maxIncrement;
  T defaultValue{};
  int32_t stepCount = 0;
  double centre = 0;
  ZTinyString format;

 protected:
  // The display text of a value and its reverse (false: the text names none);
  // the unit variants replace both.
  virtual ZString FormatNumber(T v);
  virtual bool ParseNumber(const ZString& text, T& out);
  // Assigns, marks changed, clamps; true when the value differs from before.
  bool Assign(T v);
};

extern template class ZRangedParamValue<int16_t>;
extern template class ZRangedParamValue<int32_t>;
extern template class ZRangedParamValue<int64_t>;
extern template class ZRangedParamValue<float>;
extern template class ZRangedParamValue<double>;

class ZIntParamValue : public ZRangedParamValue<int32_t> {
 public:
  using ZRangedParamValue::ZRangedParamValue;
};

class ZDoubleParamValue : public ZRangedParamValue<double> {
 public:
  using ZRangedParamValue::ZRangedParamValue;
};

class ZInt64Value : public ZRangedParamValue<int64_t> {
 public:
  using ZRangedParamValue::ZRangedParamValue;
};

class ZInt16Value : public ZRangedParamValue<int16_t> {
 public:
  using ZRangedParamValue::ZRangedParamValue;
};

// Single precision; its storage text has 8 decimals.
class ZFloatValue : public ZRangedParamValue<float> {
 public:
  using ZRangedParamValue::ZRangedParamValue;
};

// A double held to multiples of its quantum ("step" in a definition, 0.01 unless
// given). The quantum of a definition applies from the next Clamp on.
class ZStepDoubleValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

  void ReadDefinition(ZParamAttributes& definition) override;
  // Rounds to the quantum, then holds to the range; always marks the value changed.
  void Clamp() override;
  // A quantum that is not positive, or too small to invert, is ignored.
  void SetQuantum(double q);

  double quantum = 0.01;
  double reciprocal = 100;
};

// The text of a morph position between the basic signal shapes; the signal
// generator's library registers it. With none the position's number is shown.
class ZShapeMixTextSource {
 public:
  virtual ~ZShapeMixTextSource() = default;
  virtual ZString FormatShapeMix(double position) = 0;
};
extern ZSlot<ZShapeMixTextSource> g_shapeMixTextSlot;

// A morph position between the basic shapes, 0..15 by default.
class ZSignalShapeValue : public ZStepDoubleValue {
 public:
  using ZStepDoubleValue::ZStepDoubleValue;
  // The text assumes the range 0..15, whatever the definition says.
  ZString FormatPosition(double position) override;

 protected:
  ZString FormatNumber(double v) override;
};

// A double that nudges its position, not its value.
class ZPositionDoubleValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;
  bool Nudge(int32_t delta) override;
};

// Hz on a logarithmic scale, 20..20000 unless a definition says otherwise.
class ZFrequencyValue : public ZPositionDoubleValue {
 public:
  // Null: its own storage, starting at 0 (clamped to the minimum, the default
  // stays 0).
  explicit ZFrequencyValue(double* variable = nullptr);

  void OnRangeChanged() override;
  double ValueToPosition(double v) override;
  double PositionToValue(double position) override;
  void PositionsToValues(double* values, int32_t count) override;
  void PositionsToValuesFloat(float* values, int32_t count) override;
  bool SetFromPeriod(double seconds) override;
  bool CreatePopup(ZParamPopupParent& parent) override;

  // The natural logarithms of the range, kept by OnRangeChanged.
  double lnMinimum = 0;
  double lnMaximum = 0;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// Hz on a linear scale.
class ZFrequencyLinearValue : public ZPositionDoubleValue {
 public:
  using ZPositionDoubleValue::ZPositionDoubleValue;
  bool SetFromPeriod(double seconds) override;
  bool CreatePopup(ZParamPopupParent& parent) override;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// A linear gain, shown and typed in decibels; positions are linear in the gain.
class ZVolumeValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// A pan position, -1 left to 1 right, typed in percent.
class ZPanoramaValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// Semitones with a sign and two decimals; exactly "0" at the centre.
class ZPitchValue : public ZDoubleParamValue {
 public:
  ZPitchValue(double* variable, double minimum, double maximum);

 protected:
  ZString FormatNumber(double v) override;
};

// Fraction, shown as percent (1 = 100 %).
class ZPercentParamValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// Cycles, shown in degrees (1 = 360 degrees).
class ZPhaseParamValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// log10 of a frequency in Hz.
class ZLogFrequencyParamValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

  bool SetFromPeriod(double seconds) override;
  bool CreatePopup(ZParamPopupParent& parent) override;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// Seconds; typed in milliseconds.
class ZTimeParamValue : public ZDoubleParamValue {
 public:
  using ZDoubleParamValue::ZDoubleParamValue;

  bool SetFromPeriod(double seconds) override;
  bool CreatePopup(ZParamPopupParent& parent) override;

 protected:
  ZString FormatNumber(double v) override;
  bool ParseNumber(const ZString& text, double& out) override;
};

// Seconds on a fourth-power curve, so short times get most of the travel.
class ZCurvedTimeParamValue : public ZTimeParamValue {
 public:
  using ZTimeParamValue::ZTimeParamValue;

  double ShapeForward(double fraction) override;
  double ShapeInverse(double position) override;
  void ShapeInverseArray(double* values, int32_t count) override;
  void ShapeInverseArrayFloat(float* values, int32_t count) override;
  // Moves the position rather than the value.
  bool Nudge(int32_t delta) override;
};

// A position in a list of item names.
class ZIndexParamValue : public ZParamValue {
 public:
  // Null: its own storage, starting at the default index.
  ZIndexParamValue(int32_t* variable, int32_t count, int32_t defaultIndex);

  ZString GetText() override { return FormatValue(); }
  void SetText(const ZString& text) override;
  bool ResetToDefault() override;
  bool IsDefault() override { return *value == defaultIndex; }
  void SerializeState(uint32_t flags, ZParamAttributes& item) override;

  void ReadDefinition(ZParamAttributes& definition) override { ReadId(definition); }
  const ZInputFilter& GetInputFilter() override;
  ZString FormatValue() override;
  bool ParseDisplayText(const ZString& text) override;
  void Clamp() override;
  bool StepBy(int32_t count, int32_t shift) override;
  bool Nudge(int32_t delta) override;
  double ValueToPosition(double) override { return 0; }
  double GetPosition() override;
  bool SetPosition(double position) override;
  ZString FormatPosition(double position) override;
  double ParsePosition(const ZString& text) override;
  double GetCentrePosition() override { return 0; }
  double GetDefaultPosition() override;
  bool IsEnumerated() override { return true; }
  int32_t GetStepCount() override { return count; }
  ZContentRef GetStepContent(int32_t index) override;
  bool SetStep(int32_t index) override;

  int32_t count;
  int32_t defaultIndex;
  int32_t storage;
  int32_t* value;
  bool changed = true;

 protected:
  // Called only with 0 <= index < count.
  virtual ZString ItemText(int32_t index) = 0;
  // The first item equal to the text ignoring case and accents, or -1.
  int32_t FindItem(const ZString& text);
  // The index SetPosition picks.
  int32_t PositionToIndex(double position) const;
  bool AssignIndex(int64_t index);
};

class ZStringListParamValue : public ZIndexParamValue {
 public:
  // The list stays the caller's and must outlive the value.
  explicit ZStringListParamValue(const ZStringArray* items, int32_t* variable = nullptr,
                                 int32_t defaultIndex = 0);
  // After the list changed.
  void SetItems(const ZStringArray* list);

  const ZStringArray* items;

 protected:
  ZString ItemText(int32_t index) override;
};

class ZLiteralListParamValue : public ZIndexParamValue {
 public:
  // names: count NUL-terminated static names.
  ZLiteralListParamValue(const char* const* names, int32_t count, int32_t* variable = nullptr,
                         int32_t defaultIndex = 0);

  const char* const* items;

 protected:
  ZString ItemText(int32_t index) override;
};

// A choice among the names of a keyword table: the enumeration keys of definitions.
// It is stored and typed as its name; an empty or unknown name gives the fallback,
// which is also the default of a new value. Its own index starts at 0.
//
// Pitfalls: SetStep stores any index unchecked; every read holds it to 0..N-1.
template <int N, ZKeywordTable<N>& (*Table)(), int32_t Fallback>
class ZEnumValue final : public ZIndexParamValue {
 public:
  ZEnumValue() : ZIndexParamValue(nullptr, N, Fallback) { storage = 0; }

  // "default" and "value" by name; "value" alone sets the default too.
  void ReadDefinition(ZParamAttributes& definition) override {
    static const ZHashedKey kDefault = ZHashedKey::FromLiteral("default");
    static const ZHashedKey kValue = ZHashedKey::FromLiteral("value");
    ReadId(definition);
    const bool hasDefault = definition.HasAttribute(kDefault);
    if (hasDefault) {
      defaultIndex = *value = NameToIndex(definition.GetText());
      changed = true;
    }
    if (definition.HasAttribute(kValue)) {
      *value = NameToIndex(definition.GetText());
      changed = true;
      if (!hasDefault) defaultIndex = *value;
    }
    Clamp();
  }
  bool IsDefault() override { return Held() == defaultIndex; }
  ZString FormatValue() override { return ItemText(Held()); }
  // Any text sets the index: an unknown one the fallback.
  bool ParseDisplayText(const ZString& text) override {
    const int32_t old = *value;
    *value = NameToIndex(text);
    changed = true;
    return old != *value;
  }
  double ParsePosition(const ZString& text) override {
    return static_cast<double>(std::min(NameToIndex(text), N - 1)) / (N - 1);
  }
  bool StepBy(int32_t steps, int32_t shift) override {
    (void)shift;
    return AssignIndex(static_cast<int64_t>(Held()) + steps);
  }
  // Quarter steps, at least one; 0 stays but still marks the value changed.
  bool Nudge(int32_t delta) override {
    const int64_t d = delta;
    const int64_t steps = d == 0 ? 0 : std::max<int64_t>((d < 0 ? -d : d) / 4, 1) * (d < 0 ? -1 : 1);
    return AssignIndex(Held() + steps);
  }
  bool SetStep(int32_t index) override {
    const int32_t old = *value;
    *value = index;
    changed = true;
    return old != index;
  }

  static constexpr int32_t kFallback = Fallback;
  static ZKeywordTable<N>& Names() { return Table(); }

 protected:
  ZString ItemText(int32_t index) override { return ZString(Table().Keyword(index)); }

 private:
  int32_t Held() const { return *value < 0 ? 0 : *value >= N ? N - 1 : *value; }
  static int32_t NameToIndex(const ZString& text) {
    if (text.IsEmpty()) return Fallback;
    const int32_t i = Table().Find(text);
    return i < 0 ? Fallback : i;
  }
};

// The gain a decibel text names: "silence" is 0, else 10^(dB / 20). Reads what
// FormatDecibels writes.
double ParseDecibels(const ZString& text);
