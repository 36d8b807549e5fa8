/*
 * Holds parameter values in range and converts them between number, text and a position from 0 to
 * 1. Text goes through ParseNumber or FindItem and positions through PositionToValue or
 * PositionToIndex; both paths end in an assignment that marks the value changed and clamps it.
 * Subclasses swap the text conversion for their unit, or the shape or mapping for their curve, and
 * inherit the rest. The number itself lies behind a pointer, either to the caller's variable or to
 * the object's own storage, so it can change without these methods running. After a change of
 * bounds OnRangeChanged has to run, since it clamps and derives the increments.
 */
#include "param/param_value.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "core/array.h"
#include "core/exception.h"
#include "core/number_text.h"
#include "dsp/kernel_table.h"
#include "text/formatter.h"
#include "text/scanner.h"
#include "text/search_filter.h"
#include "text/units.h"

namespace {

constexpr uint8_t kCaptionAlignment = 24;

// With no factory in the slot this returns false, the same answer a value gives when it has no
// popup to offer.
bool MakePopup(ZParamPopupKind kind, ZParamPopupParent& parent, double lowHz, double highHz) {
  ZParamPopupFactory* f = g_paramPopupSlot.Get();
  return f && f->CreatePopup(kind, parent, lowHz, highHz);
}

ZContentRef Caption(const ZString& text) {
  ZContentRef r;
  ZContentRef::FromText(r, text, kCaptionAlignment);
  return r;
}

// Taking 128 bits lets callers add or multiply 64-bit numbers first and limit the result
// afterwards. For int16_t, 40000 becomes 32767.
template <class T>
T Saturate(__int128 v) {
  constexpr __int128 lo = std::numeric_limits<T>::min(), hi = std::numeric_limits<T>::max();
  return static_cast<T>(v < lo ? lo : v > hi ? hi : v);
}

// A double rounded into T's range; NaN gives 0.
template <class T>
T SaturateDouble(double v) {
  if (!(v == v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  // For int64_t this bound rounds up to 2^63, which the type can't hold. The >= test below
  // therefore has to catch it before the cast, which would be undefined. The cast itself drops the
  // fraction, so callers round beforehand.
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// An optional "-" and the decimal digits up to the first other character;
// saturates instead of overflowing.
int64_t ReadLeadingInteger(const ZString& text) {
  // "12abc" gives 12, while an empty text or one that starts with another character gives 0.
  int32_t i = 0;
  const bool negative = text.Length() > 0 && text[0] == '-';
  if (negative) ++i;
  __int128 v = 0;
  // The cap is 2^63, one more than the largest int64_t, so that the smallest negative number can
  // still be read. Capping at each digit also keeps v * 10 far from the 128-bit limit.
  constexpr __int128 kCap = static_cast<__int128>(std::numeric_limits<int64_t>::max()) + 1;
  for (; i < text.Length() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min(v * 10 + (text[i] - '0'), kCap);
  return Saturate<int64_t>(negative ? -v : v);
}

struct DefinitionKeys {
  ZHashedKey id = ZHashedKey::FromLiteral("id");
  ZHashedKey min = ZHashedKey::FromLiteral("min");
  ZHashedKey max = ZHashedKey::FromLiteral("max");
  ZHashedKey def = ZHashedKey::FromLiteral("default");
  ZHashedKey value = ZHashedKey::FromLiteral("value");
  ZHashedKey inc = ZHashedKey::FromLiteral("inc");
  ZHashedKey maxinc = ZHashedKey::FromLiteral("maxinc");
  ZHashedKey format = ZHashedKey::FromLiteral("format");
};

// The keys are built on the first call and shared from then on, so they don't depend on the order
// in which static objects are initialised.
const DefinitionKeys& Keys() {
  static const DefinitionKeys keys;
  return keys;
}

}  // namespace

ZSlot<ZParamPopupFactory> g_paramPopupSlot;

// ---------------------------------------------------------------------------
// Root

ZParameterValue::~ZParameterValue() {
  // An attached object is deleted only if it is marked as owned; otherwise it is left to whoever
  // holds it.
  if (attached.kind == ZParamAttachment::kHoldsObject && attached.object != nullptr && attached.owned)
    delete attached.object;
  attached.object = nullptr;
  attached.kind = 0;
}

// Loading sets the value from its attribute, or resets it if there is none, which is why a value
// at its default can be skipped when storing. GetText takes no key: it reads the attribute that
// HasAttribute has just found, so the two calls must stay together.
void ZParameterValue::SerializeState(uint32_t flags, ZParamAttributes& item) {
  ZHashedKey key(id);
  if ((flags & kParamStore) == 0) {
    if (item.HasAttribute(key))
      SetText(item.GetText());
    else
      ResetToDefault();
  } else if (!IsDefault()) {
    item.SetText(key, GetText());
  }
}

// A definition without an id leaves the present one in place.
void ZParameterValue::ReadId(ZParamAttributes& definition) {
  if (definition.HasAttribute(Keys().id)) id = definition.GetText();
}

ZContentRef ZParamValue::GetContent() {
  return Caption(GetDisplayText());
}

ZContentRef ZParamValue::GetPositionContent(double position) {
  return Caption(FormatPosition(position));
}

// ---------------------------------------------------------------------------
// Ranged values

namespace {

// Starting bounds and increments for a value built without a range. They match what OnRangeChanged
// derives for 0 to 1: 0.00025 and 0.0025 for floating point, 1 and 10 for integers.
template <class T>
struct RangedDefaults;
template <>
struct RangedDefaults<int16_t> {
  static constexpr int16_t kMax = 1, kInc = 1, kMaxInc = 10;
};
template <>
struct RangedDefaults<int32_t> {
  static constexpr int32_t kMax = 1, kInc = 1, kMaxInc = 10;
};
template <>
struct RangedDefaults<int64_t> {
  static constexpr int64_t kMax = 1, kInc = 1, kMaxInc = 10;
};
template <>
struct RangedDefaults<float> {
  static constexpr float kMax = 1, kInc = 0.00025f, kMaxInc = 0.0025f;
};
template <>
struct RangedDefaults<double> {
  static constexpr double kMax = 1, kInc = 0.00025, kMaxInc = 0.0025;
};

}  // namespace

template <class T>
ZRangedParamValue<T>::ZRangedParamValue()
    : minimum(0),
      maximum(RangedDefaults<T>::kMax),
      increment(RangedDefaults<T>::kInc),
      maxIncrement(RangedDefaults<T>::kMaxInc) {}

// A null variable leaves the value on the object's own storage. The default is copied before
// OnRangeChanged clamps, so it keeps the variable's original number even if that lies outside the
// range.
template <class T>
ZRangedParamValue<T>::ZRangedParamValue(T* variable, T minimum_, T maximum_) : ZRangedParamValue() {
  if (variable != nullptr) value = variable;
  minimum = minimum_;
  maximum = maximum_;
  defaultValue = *value;
  OnRangeChanged();
}

// The delegated constructor has already worked on the storage, so the initial number is set
// afterwards and clamped again. The default stays as given.
template <class T>
ZRangedParamValue<T>::ZRangedParamValue(T initial, T minimum_, T maximum_)
    : ZRangedParamValue(static_cast<T*>(nullptr), minimum_, maximum_) {
  storage = initial;
  defaultValue = initial;
  Clamp();
}

// Gives the plain number for storing, without the format or unit that display text has. SetText
// reads it back.
template <class T>
ZString ZRangedParamValue<T>::GetText() {
  if constexpr (std::is_integral_v<T>)
    return IntToString(*value);
  else if constexpr (std::is_same_v<T, float>)
    return DoubleToString(*value, 8);
  else
    return DoubleToString(*value, 10);
}

// Doesn't go through ParseNumber, so neither a format nor a unit affects stored state. The final
// clamp limits what an old or edited preset can bring in.
template <class T>
void ZRangedParamValue<T>::SetText(const ZString& text) {
  if constexpr (std::is_integral_v<T>)
    *value = Saturate<T>(ReadLeadingInteger(text));
  else
    *value = static_cast<T>(ToDouble(text));
  Clamp();
}

template <class T>
bool ZRangedParamValue<T>::ResetToDefault() {
  // Compared before the assignment and the clamp, so the result tells whether the value differed
  // from the default as defined. A NaN counts as different.
  const bool different = !(*value == defaultValue);
  *value = defaultValue;
  changed = true;
  Clamp();
  return different;
}

// Floating-point values closer than 1e-10 to the default count as equal, so SerializeState doesn't
// store such a rounding remainder.
template <class T>
bool ZRangedParamValue<T>::IsDefault() {
  if constexpr (std::is_integral_v<T>)
    return *value == defaultValue;
  else
    return std::fabs(*value - defaultValue) < 1e-10;
}

template <class T>
void ZRangedParamValue<T>::SerializeState(uint32_t flags, ZParamAttributes& item) {
  ZParameterValue::SerializeState(flags, item);
  Clamp();
}

template <class T>
void ZRangedParamValue<T>::ReadDefinition(ZParamAttributes& d) {
  const DefinitionKeys& k = Keys();
  // Reads the attribute found by the latest HasAttribute call, picking the getter for T. Another
  // lookup between the check and the read would make it return the wrong attribute.
  auto read = [&d]() -> T {
    if constexpr (std::is_floating_point_v<T>)
      return static_cast<T>(d.GetDouble());
    else if constexpr (std::is_same_v<T, int64_t>)
      return d.GetInt64();
    else
      return static_cast<T>(d.GetInt());
  };
  ReadId(d);
  if (d.HasAttribute(k.min)) minimum = read();
  if (d.HasAttribute(k.max)) maximum = read();
  // The default is applied first and "value" may then replace the current number. Default 20 with
  // value 30 gives a current 30 and a default 20; value 30 alone sets both to 30.
  const bool hasDefault = d.HasAttribute(k.def);
  if (hasDefault) {
    defaultValue = read();
    *value = defaultValue;
    changed = true;
  }
  if (d.HasAttribute(k.value)) {
    *value = read();
    changed = true;
    if (!hasDefault) defaultValue = *value;
  }
  if (d.HasAttribute(k.inc)) increment = read();
  if (d.HasAttribute(k.maxinc)) {
    maxIncrement = read();
  } else if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(maxIncrement) || increment > maxIncrement) maxIncrement = increment;
  } else {
    maxIncrement = std::max(increment, maxIncrement);
  }
  if (d.HasAttribute(k.format)) format = d.GetText();
  // Last, as the definitions were written for: the range sets the increments.
  OnRangeChanged();
}

template <class T>
const ZInputFilter& ZRangedParamValue<T>::GetInputFilter() {
  if constexpr (std::is_integral_v<T>)
    return ZInputFilterInteger;
  else
    return ZInputFilterFloat;
}

// Returns false both for text that can't be parsed and for a number that leaves the value as it
// was.
template <class T>
bool ZRangedParamValue<T>::ParseDisplayText(const ZString& text) {
  T v;
  if (!ParseNumber(text, v)) return false;
  return Assign(v);
}

// The maximum is tested before the minimum, so with reversed bounds the minimum wins: for bounds 5
// and 1, a value of 3 first becomes 1 and then 5.
template <class T>
void ZRangedParamValue<T>::Clamp() {
  if constexpr (std::is_floating_point_v<T>) {
    // A NaN passes both tests below and would stay.
    if (std::isnan(*value)) {
      *value = minimum;
      changed = true;
    }
  }
  if (*value > maximum) {
    *value = maximum;
    changed = true;
  }
  if (*value < minimum) {
    *value = minimum;
    changed = true;
  }
}

// The old number is compared with the clamped one. At a maximum of 100, assigning 250 returns
// false, yet the value is still marked as changed.
template <class T>
bool ZRangedParamValue<T>::Assign(T v) {
  const T old = *value;
  *value = v;
  changed = true;
  Clamp();
  return !(old == *value);
}

template <class T>
bool ZRangedParamValue<T>::StepBy(int32_t count, int32_t shift) {
  if constexpr (std::is_integral_v<T>) {
    // increment × 2^shift, held to maxIncrement, without overflowing the shift.
    __int128 step = increment;
    const __int128 cap = maxIncrement;
    // With increment 25, maximum 250 and shift 4, the step doubles to 50, 100, 200 and 400, where
    // the loop ends, and is then cut to 250.
    for (int32_t i = 0; i < shift && step < cap && step < (__int128{1} << 64); ++i) step *= 2;
    // Halving drops fractions: 25 with shift -2 becomes 12 and then 6. Enough halvings reach 0,
    // and the value then stays where it is.
    for (int32_t i = 0; i > shift && step != 0; --i) step /= 2;
    step = std::min(step, cap);
    return Assign(Saturate<T>(static_cast<__int128>(*value) + step * count));
  } else {
    const double step = std::min<double>(increment * std::ldexp(1.0, shift), maxIncrement);
    return Assign(static_cast<T>(*value + count * step));
  }
}

// For integers a delta of 3 moves one increment, 9 moves two and -9 moves two back. Floating-point
// values move by the full delta times the increment.
template <class T>
bool ZRangedParamValue<T>::Nudge(int32_t delta) {
  if constexpr (std::is_integral_v<T>) {
    // Quarter steps, at least one; 0 stays but still marks and clamps the value.
    const int64_t d = delta;
    const int64_t steps = d == 0 ? 0 : std::max<int64_t>((d < 0 ? -d : d) / 4, 1) * (d < 0 ? -1 : 1);
    return Assign(Saturate<T>(static_cast<__int128>(*value) + static_cast<__int128>(steps) * increment));
  } else {
    return Assign(static_cast<T>(*value + delta * increment));
  }
}

// Maps the range linearly to 0 to 1 and then applies the curve. Values outside the range land on
// the nearer end, and a NaN counts as the start.
template <class T>
double ZRangedParamValue<T>::ValueToPosition(double v) {
  const double lo = static_cast<double>(minimum), hi = static_cast<double>(maximum);
  const double range = hi - lo;
  // An empty range has no position but its start.
  if (range == 0) return ShapeForward(0);
  double f = (v - lo) / range;
  // A range wider than a double holds overflows to infinity: halved, it fits.
  if (!std::isfinite(range)) f = (v * 0.5 - lo * 0.5) / (hi * 0.5 - lo * 0.5);
  if (std::isnan(f)) f = 0;
  return ShapeForward(std::clamp(f, 0.0, 1.0));
}

template <class T>
double ZRangedParamValue<T>::GetPosition() {
  if (maximum == minimum) return 0;
  return ValueToPosition(static_cast<double>(*value));
}

// For floating point with a stepCount of 2 or more, the shown position snaps to the nearest step
// while the value stays as it is. With 5 steps, 0.3 * 4 rounds to 1 and gives 0.25.
template <class T>
double ZRangedParamValue<T>::GetDisplayPosition() {
  const double p = GetPosition();
  if constexpr (std::is_integral_v<T>) {
    return p;
  } else {
    if (stepCount < 2) return p;
    const double n = stepCount - 1;
    return std::nearbyint(p * n) / n;
  }
}

// The position isn't limited here; the clamp in Assign catches one outside 0 to 1.
template <class T>
bool ZRangedParamValue<T>::SetPosition(double position) {
  return Assign(PositionToValue(position));
}

// Finds where a typed number would lie without changing the value. Text that can't be parsed gives
// 0.
template <class T>
double ZRangedParamValue<T>::ParsePosition(const ZString& text) {
  T v;
  if (!ParseNumber(text, v)) return 0;
  return ValueToPosition(static_cast<double>(v));
}

// A default outside the range is shown at the nearer end, because ValueToPosition clamps.
template <class T>
double ZRangedParamValue<T>::GetDefaultPosition() {
  if (maximum == minimum) return 0;
  return ValueToPosition(static_cast<double>(defaultValue));
}

// Both ends count, so 0 to 100 has 101 steps. The sum is done in 128 bits because the full range
// of a wide type doesn't fit the result. Floating-point values report 0 steps.
template <class T>
int32_t ZRangedParamValue<T>::GetStepCount() {
  if constexpr (std::is_integral_v<T>)
    return Saturate<int32_t>(static_cast<__int128>(maximum) - minimum + 1);
  else
    return 0;
}

// The first step is position 0 and the last is 1: of 101 steps, index 50 gives 0.5. Fewer than two
// steps give position 0, which also avoids dividing by zero.
template <class T>
ZContentRef ZRangedParamValue<T>::GetStepContent(int32_t index) {
  const int32_t steps = GetStepCount();
  return GetPositionContent(steps < 2 ? 0.0 : static_cast<double>(index) / (steps - 1));
}

template <class T>
bool ZRangedParamValue<T>::SetStep(int32_t index) {
  const int32_t steps = GetStepCount();
  return SetPosition(steps < 2 ? 0.0 : static_cast<double>(index) / (steps - 1));
}

// Clamps the value to the new bounds and replaces both increments. An integer range of 8000 gives
// 2 and 20; below that the increment stays at 1.
template <class T>
void ZRangedParamValue<T>::OnRangeChanged() {
  Clamp();
  if constexpr (std::is_integral_v<T>) {
    const double derived =
        std::trunc((static_cast<double>(maximum) - static_cast<double>(minimum)) * 0.00025);
    increment = derived < 2 ? 1 : SaturateDouble<T>(derived);
    maxIncrement = Saturate<T>(static_cast<__int128>(increment) * 10);
  } else {
    increment = static_cast<T>((maximum - minimum) * static_cast<T>(0.00025));
    // Written as a negated test so that a NaN is caught along with an empty or reversed range.
    if (!(increment > 0)) increment = 1;
    maxIncrement = 10 * increment;
  }
}

// Inverse of ValueToPosition, without limiting the position. For integers from -5 to 5, position 0
// gives floor(-4.5) = -5, where truncation would stop at -4; position 0.5 gives 0.
template <class T>
T ZRangedParamValue<T>::PositionToValue(double position) {
  if constexpr (std::is_same_v<T, float>)
    return minimum + (maximum - minimum) * static_cast<float>(ShapeInverse(position));
  const double range = static_cast<double>(maximum) - static_cast<double>(minimum);
  const double p = ShapeInverse(position);
  double v = static_cast<double>(minimum) + p * range;
  // The same between the ends when their distance overflows.
  if (!std::isfinite(range)) v = static_cast<double>(minimum) * (1 - p) + static_cast<double>(maximum) * p;
  if constexpr (std::is_integral_v<T>)
    // floor, not truncation: a negative minimum must be reachable.
    return SaturateDouble<T>(std::floor(v + 0.5));
  else
    return v;
}

// Converts a whole array in place: first the curve, then the scaling by the range and the shift to
// the minimum. The results are doubles for integer types too and are neither rounded nor clamped.
template <class T>
void ZRangedParamValue<T>::PositionsToValues(double* values, int32_t count) {
  ShapeInverseArray(values, count);
  kvdsp::ScaleOffsetDouble(values, values, count, static_cast<double>(maximum) - static_cast<double>(minimum),
                           static_cast<double>(minimum));
}

template <class T>
void ZRangedParamValue<T>::PositionsToValuesFloat(float* values, int32_t count) {
  ShapeInverseArrayFloat(values, count);
  kvdsp::ScaleOffsetFloat(values, values, count, static_cast<float>(maximum) - static_cast<float>(minimum),
                          static_cast<float>(minimum));
}

// Subclasses replace this to show a unit. With a format set, the number is put into the pattern;
// otherwise integers print plainly and floating-point numbers with precision 4.
template <class T>
ZString ZRangedParamValue<T>::FormatNumber(T v) {
  if (!format.IsEmpty()) {
    try {
      if constexpr (std::is_integral_v<T>)
        return ZFormatter(ZString(format)).ArgInt(v).Result();
      else
        return ZFormatter(ZString(format)).ArgDouble(v).Result();
    } catch (const ZException&) {
      // A broken pattern from a definition: the plain text below.
    }
  }
  if constexpr (std::is_integral_v<T>)
    return IntToString(v);
  else
    return DoubleToString(v, 4);
}

// Without a format any text is accepted and the result is true. With one, the text has to match
// the pattern as far as its single placeholder, and on failure the output is left untouched.
template <class T>
bool ZRangedParamValue<T>::ParseNumber(const ZString& text, T& out) {
  if (format.IsEmpty()) {
    if constexpr (std::is_integral_v<T>)
      out = Saturate<T>(ReadLeadingInteger(text));
    else
      out = static_cast<T>(ToDouble(text));
    return true;
  }
  try {
    ZScanner scanner(ZString(format), text);
    if (scanner.PlaceholdersReached() != 1) return false;
    T v = *value;
    if constexpr (std::is_same_v<T, int16_t>) {
      scanner.GetShort(v);
    } else if constexpr (std::is_same_v<T, int32_t>) {
      scanner.GetInt(v);
    } else if constexpr (std::is_same_v<T, int64_t>) {
      scanner.GetInt64(v);
    } else if constexpr (std::is_same_v<T, float>) {
      scanner.GetFloat(v);
    } else {
      scanner.GetDouble(v);
    }
    out = v;
    return true;
  } catch (const ZException&) {
    return false;
  }
}

// The template bodies live in this source file, so other sources can link only against the types
// instantiated here. A further number type needs its own line as well as its RangedDefaults.
template class ZRangedParamValue<int16_t>;
template class ZRangedParamValue<int32_t>;
template class ZRangedParamValue<int64_t>;
template class ZRangedParamValue<float>;
template class ZRangedParamValue<double>;

// ---------------------------------------------------------------------------
// Unit variants

ZString ZPercentParamValue::FormatNumber(double v) {
  return FormatPercent(v);
}

// The value is a fraction while the text is in percent: 50 is read as 0.5.
bool ZPercentParamValue::ParseNumber(const ZString& text, double& out) {
  out = ToDouble(text) * 0.01;
  return true;
}

ZString ZPhaseParamValue::FormatNumber(double v) {
  return FormatPhase(v);
}

// The value is in turns while the text is in degrees: 90 is read as 0.25.
bool ZPhaseParamValue::ParseNumber(const ZString& text, double& out) {
  out = ToDouble(text) / 360;
  return true;
}

// The value is the base-10 logarithm of the frequency, so 3 is shown as 1000 Hz.
ZString ZLogFrequencyParamValue::FormatNumber(double v) {
  return FormatFrequency(std::pow(10.0, v));
}

bool ZLogFrequencyParamValue::ParseNumber(const ZString& text, double& out) {
  const double hz = ParseFrequency(text);
  // Zero, negative and NaN frequencies have no usable logarithm, so they are refused and the value
  // stays as it was.
  if (!(hz > 0)) return false;
  out = std::log10(hz);
  return true;
}

// A period of 0.001 seconds is 1000 Hz and is stored as 3. Periods of 1e-10 or less, and NaN, are
// refused before the division. True means the period was accepted, even if the value is the same
// as before.
bool ZLogFrequencyParamValue::SetFromPeriod(double seconds) {
  if (!(seconds - 1e-10 > 0)) return false;
  *value = std::log10(1 / seconds);
  changed = true;
  Clamp();
  return true;
}

bool ZLogFrequencyParamValue::CreatePopup(ZParamPopupParent& parent) {
  // The bounds are logarithms as well, so they are turned into hertz before the test. The popup is
  // offered if the range overlaps 20 to 20000 Hz.
  const double low = std::pow(10.0, minimum), high = std::pow(10.0, maximum);
  if (low < 20000 && high > 20) return MakePopup(ZParamPopupKind::kPianoFrequency, parent, low, high);
  return false;
}

ZString ZTimeParamValue::FormatNumber(double v) {
  return FormatTimeValue(v);
}

// The value is in seconds while the text is in milliseconds: 250 is read as 0.25.
bool ZTimeParamValue::ParseNumber(const ZString& text, double& out) {
  out = ToDouble(text) * 0.001;
  return true;
}

// The period is the value itself, so nothing is inverted or refused; the clamp brings a zero or
// NaN into the range.
bool ZTimeParamValue::SetFromPeriod(double seconds) {
  *value = seconds;
  changed = true;
  Clamp();
  return true;
}

bool ZTimeParamValue::CreatePopup(ZParamPopupParent& parent) {
  return MakePopup(ZParamPopupKind::kNoteFrequency, parent, 0, 0);
}

// The fourth root spreads short times over more of the travel: a sixteenth of the range lies at
// position 0.5. ShapeInverse has to stay its exact counterpart, or reading a position and setting
// it again would move the value.
double ZCurvedTimeParamValue::ShapeForward(double fraction) {
  return std::pow(fraction, 0.25);
}

double ZCurvedTimeParamValue::ShapeInverse(double position) {
  const double sq = position * position;
  return sq * sq;
}

// Must apply the same fourth power as ShapeInverse, so that converted arrays agree with single
// values.
void ZCurvedTimeParamValue::ShapeInverseArray(double* values, int32_t count) {
  kvdsp::FourthPowerDouble(values, values, count);
}

void ZCurvedTimeParamValue::ShapeInverseArrayFloat(float* values, int32_t count) {
  kvdsp::FourthPowerFloat(values, values, count);
}

// Moves by a share of the travel, not by the increment, so the change in time follows the curve: a
// delta of 100 is 0.025 of the travel. An empty range counts as position 0.
bool ZCurvedTimeParamValue::Nudge(int32_t delta) {
  const double p = std::clamp((maximum != minimum ? GetPosition() : 0.0) + delta * 0.00025, 0.0, 1.0);
  return Assign(PositionToValue(p));
}

// ---------------------------------------------------------------------------
// Typed doubles of definitions

ZSlot<ZShapeMixTextSource> g_shapeMixTextSlot;

void ZStepDoubleValue::SetQuantum(double q) {
  // 1/q must be usable too: a tiny quantum would turn every value into NaN.
  const double r = 1 / q;
  // A zero, negative, NaN or infinite step is ignored and the former quantum stays in use.
  if (!(q > 0) || !std::isfinite(q) || !std::isfinite(r)) return;
  quantum = q;
  reciprocal = r;
}

void ZStepDoubleValue::ReadDefinition(ZParamAttributes& definition) {
  ZDoubleParamValue::ReadDefinition(definition);
  static const ZHashedKey kStep = ZHashedKey::FromLiteral("step");
  if (definition.HasAttribute(kStep)) SetQuantum(definition.GetDouble());
}

// Snaps to the nearest multiple and then applies the bounds, so a bound wins even if it isn't a
// multiple itself. With a quantum of 0.5, 1.3 becomes floor(3.1) * 0.5 = 1.5. The value is marked
// as changed on each call.
void ZStepDoubleValue::Clamp() {
  *value = std::floor(*value * reciprocal + 0.5) * quantum;
  changed = true;
  ZDoubleParamValue::Clamp();
}

// Uses the registered text source if there is one, and the plain number otherwise.
ZString ZSignalShapeValue::FormatNumber(double v) {
  if (ZShapeMixTextSource* s = g_shapeMixTextSlot.Get()) return s->FormatShapeMix(v);
  return ZDoubleParamValue::FormatNumber(v);
}

ZString ZSignalShapeValue::FormatPosition(double position) {
  return FormatNumber(position * 15);
}

// Works in positions so that subclasses with their own mapping keep an even feel: for
// ZFrequencyValue, equal nudges multiply the frequency by an equal factor.
bool ZPositionDoubleValue::Nudge(int32_t delta) {
  const double p = std::clamp((maximum != minimum ? GetPosition() : 0.0) + delta * 0.00025, 0.0, 1.0);
  return SetPosition(p);
}

ZFrequencyValue::ZFrequencyValue(double* variable) : ZPositionDoubleValue(variable, 20.0, 20000.0) {
  // The base constructor ran its own OnRangeChanged, not this one.
  OnRangeChanged();
}

// The logarithms of the bounds are kept for the conversions below. Code that writes minimum or
// maximum directly has to call this, or the positions would still follow the old range.
void ZFrequencyValue::OnRangeChanged() {
  ZPositionDoubleValue::OnRangeChanged();
  lnMinimum = std::log(minimum);
  lnMaximum = std::log(maximum);
}

// The position is linear in the logarithm of the frequency. From 20 to 20000 Hz the middle is at
// the geometric mean, so about 632 Hz gives 0.5.
double ZFrequencyValue::ValueToPosition(double v) {
  if (!(v >= minimum)) v = minimum;  // NaN too
  if (v > maximum) v = maximum;
  const double span = lnMaximum - lnMinimum;
  const double p = (std::log(v) - lnMinimum) / span;
  // An empty or unusable range (a bound at or below 0) has only its start.
  if (!(span != 0) || !std::isfinite(p)) return 0;
  return std::clamp(p, 0.0, 1.0);
}

double ZFrequencyValue::PositionToValue(double position) {
  return std::exp(lnMinimum + (lnMaximum - lnMinimum) * position);
}

// Scales between the logarithms first and takes the exponential last; the other order would give a
// different curve from PositionToValue.
void ZFrequencyValue::PositionsToValues(double* values, int32_t count) {
  ShapeInverseArray(values, count);
  kvdsp::ScaleOffsetDouble(values, values, count, lnMaximum - lnMinimum, lnMinimum);
  kvdsp::ExpDouble(values, values, count);
}

void ZFrequencyValue::PositionsToValuesFloat(float* values, int32_t count) {
  ShapeInverseArrayFloat(values, count);
  kvdsp::ScaleOffsetFloat(values, values, count, static_cast<float>(lnMaximum - lnMinimum),
                          static_cast<float>(lnMinimum));
  kvdsp::ExpFloat(values, values, count);
}

namespace {

// Shared by the two classes whose value is in hertz: 0.002 seconds gives 500. Periods of 1e-10 or
// less, and NaN, are refused and leave the value unchanged.
bool SetHertzFromPeriod(ZDoubleParamValue& v, double seconds) {
  if (!(seconds - 1e-10 > 0)) return false;
  *v.value = 1 / seconds;
  v.changed = true;
  v.Clamp();
  return true;
}

// The value is already in hertz, so the bounds are compared and passed on without conversion.
bool HertzPopup(ZDoubleParamValue& v, ZParamPopupParent& parent) {
  if (v.maximum > 20 && v.minimum < 20000)
    return MakePopup(ZParamPopupKind::kPianoFrequency, parent, v.minimum, v.maximum);
  return false;
}

}  // namespace

bool ZFrequencyValue::SetFromPeriod(double seconds) {
  return SetHertzFromPeriod(*this, seconds);
}

bool ZFrequencyValue::CreatePopup(ZParamPopupParent& parent) {
  return HertzPopup(*this, parent);
}

ZString ZFrequencyValue::FormatNumber(double v) {
  return FormatFrequency(v);
}

bool ZFrequencyValue::ParseNumber(const ZString& text, double& out) {
  out = ParseFrequency(text);
  return true;
}

bool ZFrequencyLinearValue::SetFromPeriod(double seconds) {
  return SetHertzFromPeriod(*this, seconds);
}

bool ZFrequencyLinearValue::CreatePopup(ZParamPopupParent& parent) {
  return HertzPopup(*this, parent);
}

ZString ZFrequencyLinearValue::FormatNumber(double v) {
  return FormatFrequency(v);
}

bool ZFrequencyLinearValue::ParseNumber(const ZString& text, double& out) {
  out = ParseFrequency(text);
  return true;
}

ZString ZVolumeValue::FormatNumber(double v) {
  return FormatDecibels(v);
}

bool ZVolumeValue::ParseNumber(const ZString& text, double& out) {
  out = ParseDecibels(text);
  return true;
}

ZString ZPanoramaValue::FormatNumber(double v) {
  return FormatPan(v);
}

// The text is in hundredths: 50 is read as 0.5.
bool ZPanoramaValue::ParseNumber(const ZString& text, double& out) {
  out = ToDouble(text) / 100;
  return true;
}

ZPitchValue::ZPitchValue(double* variable, double minimum_, double maximum_)
    : ZDoubleParamValue(variable, minimum_, maximum_) {
  Clamp();
  format = ZTinyString("{0;+.02}");
  centre = 0.5;
}

ZString ZPitchValue::FormatNumber(double v) {
  // Values this close to zero skip the format pattern and show a bare 0.
  if (std::fabs(v) < 1e-10) return ZString("0");
  return ZDoubleParamValue::FormatNumber(v);
}

// ---------------------------------------------------------------------------
// Index values

ZIndexParamValue::ZIndexParamValue(int32_t* variable, int32_t count_, int32_t defaultIndex_)
    : count(count_ < 0 ? 0 : count_),
      defaultIndex(defaultIndex_),
      storage(defaultIndex_),
      value(variable != nullptr ? variable : &storage) {}

// A text that names no item leaves the index alone. The clamp runs anyway, since the bound
// variable may have been out of range already.
void ZIndexParamValue::SetText(const ZString& text) {
  ParseDisplayText(text);
  Clamp();
}

bool ZIndexParamValue::ResetToDefault() {
  const bool different = *value != defaultIndex;
  *value = defaultIndex;
  changed = true;
  Clamp();
  return different;
}

void ZIndexParamValue::SerializeState(uint32_t flags, ZParamAttributes& item) {
  ZParameterValue::SerializeState(flags, item);
  Clamp();
}

const ZInputFilter& ZIndexParamValue::GetInputFilter() {
  return ZInputFilterAny;
}

ZString ZIndexParamValue::FormatValue() {
  // Guarded: the bound index may have been set by its owner to anything.
  if (*value < 0 || *value >= count) return ZString();
  return ItemText(*value);
}

// Compares without regard to case and returns the first match, so of two items with the same name
// the earlier one is found.
int32_t ZIndexParamValue::FindItem(const ZString& text) {
  for (int32_t i = 0; i < count; ++i)
    if (ItemText(i).EqualsNoCase(text)) return i;
  return -1;
}

// Takes 64 bits so that callers can add a step to any 32-bit index without overflow. The result
// tells whether the clamped index differs from the old one.
bool ZIndexParamValue::AssignIndex(int64_t index) {
  const int32_t old = *value;
  *value = Saturate<int32_t>(index);
  changed = true;
  Clamp();
  return old != *value;
}

bool ZIndexParamValue::ParseDisplayText(const ZString& text) {
  const int32_t i = FindItem(text);
  if (i < 0) return false;
  return AssignIndex(i);
}

void ZIndexParamValue::Clamp() {
  // An empty list holds index 0 although it has no item there, so text lookups still need their
  // own range check.
  if (count <= 0 || *value < 0) {
    if (*value != 0) {
      *value = 0;
      changed = true;
    }
  } else if (*value >= count) {
    *value = count - 1;
    changed = true;
  }
}

// Moves by whole items, so the shift has no effect here.
bool ZIndexParamValue::StepBy(int32_t steps, int32_t shift) {
  (void)shift;
  return AssignIndex(static_cast<int64_t>(*value) + steps);
}

// A delta of 0 returns at once and leaves the changed mark alone, unlike the ranged integer
// version. Otherwise it moves a quarter of the delta but at least one item: 3 gives 1 and -9 gives
// -2.
bool ZIndexParamValue::Nudge(int32_t delta) {
  if (delta == 0) return false;
  const int64_t d = delta;
  const int64_t steps = std::max<int64_t>((d < 0 ? -d : d) / 4, 1) * (d < 0 ? -1 : 1);
  return AssignIndex(*value + steps);
}

// Clamps a copy, so asking for the position doesn't alter the bound variable. Of three items,
// index 1 lies at 0.5; with fewer than two the division would have no valid divisor.
double ZIndexParamValue::GetPosition() {
  if (count < 2) return 0;
  return static_cast<double>(std::clamp(*value, 0, count - 1)) / (count - 1);
}

double ZIndexParamValue::GetDefaultPosition() {
  if (count < 2) return 0;
  return static_cast<double>(std::clamp(defaultIndex, 0, count - 1)) / (count - 1);
}

int32_t ZIndexParamValue::PositionToIndex(double position) const {
  if (count < 2) return 0;
  const double r = std::nearbyint(position * count - 0.5);
  if (!(r > 0)) return 0;
  return r >= count - 1 ? count - 1 : static_cast<int32_t>(r);
}

bool ZIndexParamValue::SetPosition(double position) {
  return AssignIndex(PositionToIndex(position));
}

ZString ZIndexParamValue::FormatPosition(double position) {
  if (count < 2) return ZString();
  return ItemText(PositionToIndex(position));
}

// An unknown text gives 0, the same position as the first item.
double ZIndexParamValue::ParsePosition(const ZString& text) {
  if (count < 2) return 0;
  const int32_t i = FindItem(text);
  return i < 0 ? 0 : static_cast<double>(i) / (count - 1);
}

ZContentRef ZIndexParamValue::GetStepContent(int32_t index) {
  return Caption(index >= 0 && index < count ? ItemText(index) : ZString());
}

bool ZIndexParamValue::SetStep(int32_t index) {
  // Clamped like every other assignment, so the bound index stays a valid item.
  return AssignIndex(index);
}

ZStringListParamValue::ZStringListParamValue(const ZStringArray* list, int32_t* variable, int32_t def)
    : ZIndexParamValue(variable, list != nullptr ? list->Count() : 0, def), items(list) {}

// Keeps the pointer and doesn't copy, so the list has to outlive this object or be replaced first.
// The count is taken now, while the index is adjusted only at the next clamp.
void ZStringListParamValue::SetItems(const ZStringArray* list) {
  items = list;
  count = list != nullptr ? list->Count() : 0;
}

ZString ZStringListParamValue::ItemText(int32_t index) {
  // The list may have shrunk since `count` was taken.
  return items != nullptr && index < items->Count() ? (*items)[index] : ZString();
}

// Null names force a count of 0, which keeps the range checks of the callers from ever reaching
// the null array.
ZLiteralListParamValue::ZLiteralListParamValue(const char* const* names, int32_t n, int32_t* variable,
                                               int32_t def)
    : ZIndexParamValue(variable, names != nullptr ? n : 0, def), items(names) {}

// Does no range check of its own; callers have to pass an index from 0 to count - 1.
ZString ZLiteralListParamValue::ItemText(int32_t index) {
  return ZString(items[index]);
}

// ---------------------------------------------------------------------------

double ParseDecibels(const ZString& text) {
  const double g = ToDouble(text);
  // A plain 0 means a gain of 1, so a text that reads as 0 is searched for the word before it is
  // treated as a number. For other numbers, 20 gives a gain of 10 and -20 gives 0.1.
  if (g == 0 && text.FindNoCase(ZString("silence")) >= 0) return 0;
  return std::exp(g * 0.11512925464970228);
}
