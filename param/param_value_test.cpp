/*
 * Checks parameter values by building one, driving it through its public calls and comparing the
 * value it holds, the returned bool and often the `changed` flag. Cases that share a setup sit in
 * tables, and where a table reuses one object its rows run in order, each starting from what the
 * row before left. Most values use their own storage; some are bound to a local variable so that
 * the write-through can be seen. Only the popup test touches shared state, the global popup slot.
 * The decibel parser and the two-colour source, which are not parameter values, have a test each.
 */
#include "param/param_value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/array.h"
#include "text/search_filter.h"
#include "text/two_color_source.h"
#include "text/units.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

// Four units of delta make one increment, and a shorter nonzero delta still makes one: 3 and 4
// both give 100 + 5, -8 gives 100 - 2 * 5. A delta of 1000 asks for 250 increments and is held at
// the maximum of 200.
TEST(ParamValueNudge, IntegerMovesWholeIncrementsPerFourUnits) {
  struct Case {
    int32_t delta;
    int32_t expected;
    bool moved;
  } cases[] = {{3, 105, true},  {-8, 90, true}, {0, 100, false},  {4, 105, true},
               {12, 115, true}, {-1, 95, true}, {1000, 200, true}};
  for (const Case& c : cases) {
    ZIntParamValue v(100, 0, 200);
    v.increment = 5;
    // A new value starts with `changed` set, so it must be cleared for the check below to prove
    // anything.
    v.changed = false;
    EXPECT_EQ(v.Nudge(c.delta), c.moved) << c.delta;
    EXPECT_EQ(*v.value, c.expected) << c.delta;
    EXPECT_TRUE(v.changed) << c.delta;  // 0 too: the value was assigned, unchanged
  }
}

TEST(ParamValueNudge, DoubleAndIndexAndCurvedTime) {
  ZDoubleParamValue d(0.5, 0.0, 1.0);
  // A double moves one increment per unit, without the division by four: 0.5 - 3 * 0.01.
  d.increment = 0.01;
  EXPECT_TRUE(d.Nudge(-3));
  EXPECT_NEAR(*d.value, 0.47, 1e-12);

  const char* const names[] = {"a", "b", "c", "d", "e", "f"};
  ZLiteralListParamValue list(names, 6);
  EXPECT_TRUE(list.Nudge(9));  // 9 / 4 = 2 items
  EXPECT_EQ(*list.value, 2);
  EXPECT_TRUE(list.Nudge(-100));
  EXPECT_EQ(*list.value, 0);

  // The curved time moves its position, not its value.
  ZCurvedTimeParamValue t(0.0, 0.0, 10.0);
  // A delta of 2000 covers half the travel. The fourth power of 0.5 is 0.0625, which on the range
  // 0..10 gives 0.625 seconds.
  EXPECT_TRUE(t.Nudge(2000));  // position 0.5
  EXPECT_NEAR(t.GetPosition(), 0.5, 1e-12);
  EXPECT_NEAR(*t.value, 10.0 * 0.0625, 1e-12);
  EXPECT_TRUE(t.Nudge(-4000));
  EXPECT_EQ(*t.value, 0.0);
  // The position already lies at its lower end, so nothing moves and the result is false.
  EXPECT_FALSE(t.Nudge(-1));
}

// The step is the increment doubled `shift` times, capped at maxIncrement, then multiplied by the
// count. Shift 3 gives 0.08, capped to 0.05, so 0.5 becomes 0.55; count -2 with shift 1 gives -2 *
// 0.02, so 0.46.
TEST(ParamValueStepBy, IncrementDoublesPerShiftUpToMaximum) {
  struct Case {
    int32_t count, shift;
    double expected;
  } cases[] = {{1, 3, 0.55}, {1, 0, 0.51}, {-2, 1, 0.46}, {1, 2, 0.54}, {3, 20, 0.65}};
  for (const Case& c : cases) {
    ZDoubleParamValue v(0.5, 0.0, 1.0);
    v.increment = 0.01;
    v.maxIncrement = 0.05;
    EXPECT_TRUE(v.StepBy(c.count, c.shift));
    EXPECT_NEAR(*v.value, c.expected, 1e-12) << c.count << " " << c.shift;
  }
  // A huge shift neither overflows nor passes the maximum increment.
  ZIntParamValue n(0, -1000000, 1000000);
  n.increment = 3;
  n.maxIncrement = 40;
  // The cap applies to one step, not to the whole move: -2 * 40 = -80. The next call stays below
  // the cap with 3 * 4 = 12, giving -68.
  EXPECT_TRUE(n.StepBy(-2, 1000));
  EXPECT_EQ(*n.value, -80);
  EXPECT_TRUE(n.StepBy(1, 2));
  EXPECT_EQ(*n.value, -68);
  EXPECT_TRUE(n.StepBy(1000000, 10));  // far past the end: clamped
  EXPECT_EQ(*n.value, 1000000);
  EXPECT_FALSE(n.StepBy(1, 0));
}

// The increment is the range divided by 4000, and the maximum increment is ten times that.
// Integers divide whole and never go below 1: 7999 / 4000 gives 1, 8000 / 4000 gives 2, and 100 /
// 4000 would be 0 but becomes 1.
TEST(ParamValueIncrements, BoundValueTakesThemFromItsRange) {
  struct Case {
    int32_t max;
    int32_t inc, maxInc;
  } cases[] = {{100000, 25, 250}, {100, 1, 10}, {8000, 2, 20}, {7999, 1, 10}};
  for (const Case& c : cases) {
    int32_t x = 7;
    ZIntParamValue v(&x, 0, c.max);
    EXPECT_EQ(v.increment, c.inc) << c.max;
    EXPECT_EQ(v.maxIncrement, c.maxInc) << c.max;
    EXPECT_EQ(v.defaultValue, 7);
    EXPECT_EQ(v.value, &x);
  }
  double y = 5;
  ZDoubleParamValue d(&y, 0.0, 2.0);
  EXPECT_DOUBLE_EQ(d.increment, 0.0005);
  EXPECT_DOUBLE_EQ(d.maxIncrement, 0.005);
  // The default is taken from the variable before the clamp, so it stays 5 and lies outside the
  // range while the variable itself is pulled to 2.
  EXPECT_EQ(y, 2.0);  // clamped into the range
  EXPECT_EQ(d.defaultValue, 5.0);
  // An empty range would give an increment of 0; it falls back to 1.
  ZDoubleParamValue empty(1.0, 1.0, 1.0);
  EXPECT_EQ(empty.increment, 1.0);
}

TEST(ParamValuePosition, IndexListPicksItemsByRoundingHalvesToEven) {
  const char* const names[] = {"Sine", "Saw", "Square", "Noise"};
  ZLiteralListParamValue v(names, 4);
  struct Case {
    double position;
    // The indices follow position * 4 - 0.5, rounded with halves to even and held to the list:
    // 0.25 gives 0.5 and so 0, 0.5 gives 1.5 and so 2, 0.75 gives 2.5 and so 2. Position 1.0 gives
    // 3.5, rounds to 4 and is held at 3.
    int32_t index;
  } cases[] = {{1.0, 3}, {0.0, 0}, {0.25, 0}, {0.5, 2}, {0.75, 2}, {0.6, 2}, {-3.0, 0}, {7.0, 3}};
  for (const Case& c : cases) {
    v.SetPosition(c.position);
    EXPECT_EQ(*v.value, c.index) << c.position;
    EXPECT_EQ(v.FormatPosition(c.position), ZString(names[c.index])) << c.position;
  }
  *v.value = 1;
  // Reading uses another scale than setting: index / (count - 1), so that the first item lies at 0
  // and the last at 1.
  EXPECT_DOUBLE_EQ(v.GetPosition(), 1.0 / 3);
  EXPECT_DOUBLE_EQ(v.ParsePosition(U("SQUARE")), 2.0 / 3);
  EXPECT_EQ(v.ParsePosition(U("Triangle")), 0.0);
  EXPECT_EQ(v.GetStepCount(), 4);
  EXPECT_EQ(v.GetStepContent(3).Get()->Text(), ZString("Noise"));
  EXPECT_EQ(v.GetStepContent(3).Get()->textAlignment, 24);
  // An index past the list still yields a content object, with an empty text, so the caller may
  // dereference it.
  EXPECT_TRUE(v.GetStepContent(9).Get()->Text().IsEmpty());

  // With one item count - 1 is 0. The position is then 0, setting one changes nothing, and the
  // text of a position is empty.
  ZLiteralListParamValue one(names, 1);
  EXPECT_EQ(one.GetPosition(), 0.0);
  EXPECT_FALSE(one.SetPosition(1.0));
  EXPECT_TRUE(one.FormatPosition(1.0).IsEmpty());
}

TEST(ParamValuePosition, RangedValuesMapTheRangeAndRoundIntegers) {
  ZIntParamValue n(0, -10, 10);
  EXPECT_TRUE(n.SetPosition(0.0));
  EXPECT_EQ(*n.value, -10);  // the minimum is reachable below zero
  n.SetPosition(0.1);
  EXPECT_EQ(*n.value, -8);
  n.SetPosition(0.125);  // -7.5: halves round up
  EXPECT_EQ(*n.value, -7);
  n.SetPosition(1.0);
  EXPECT_EQ(*n.value, 10);
  EXPECT_DOUBLE_EQ(n.GetPosition(), 1.0);
  // Both ends count: 10 - (-10) + 1. Steps are numbered from the minimum, so step 5 is -10 + 5.
  EXPECT_EQ(n.GetStepCount(), 21);
  EXPECT_TRUE(n.SetStep(5));
  EXPECT_EQ(*n.value, -5);
  EXPECT_EQ(n.GetStepContent(20).Get()->Text(), ZString("10"));

  ZDoubleParamValue d(0.3, 0.0, 1.0);
  // Five steps lie at 0, 0.25, 0.5, 0.75 and 1. Only the display position snaps to them (0.3 to
  // 0.25); GetPosition keeps the exact place, and a step count of 0 turns the snapping off.
  d.stepCount = 5;
  EXPECT_DOUBLE_EQ(d.GetPosition(), 0.3);
  EXPECT_DOUBLE_EQ(d.GetDisplayPosition(), 0.25);
  d.stepCount = 0;
  EXPECT_DOUBLE_EQ(d.GetDisplayPosition(), 0.3);
  EXPECT_EQ(d.GetStepCount(), 0);

  // An empty range gives position 0 instead of a division by zero, for any value asked about.
  ZDoubleParamValue flat(2.0, 2.0, 2.0);
  EXPECT_EQ(flat.GetPosition(), 0.0);
  EXPECT_EQ(flat.ValueToPosition(5.0), 0.0);

  ZDoubleParamValue wide(0.0, -4.0, 4.0);
  EXPECT_DOUBLE_EQ(wide.ValueToPosition(2.0), 0.75);
  EXPECT_DOUBLE_EQ(wide.ValueToPosition(99.0), 1.0);
  EXPECT_DOUBLE_EQ(wide.ParsePosition(U("-2")), 0.25);
  EXPECT_EQ(wide.FormatPosition(0.75), ZString("2.0000"));
}

TEST(ParamValuePosition, CurvedTimeShapesAndArraysAgreeWithScalars) {
  ZCurvedTimeParamValue t(0.0, 0.001, 2.0);
  EXPECT_DOUBLE_EQ(t.ShapeForward(0.0625), 0.5);
  EXPECT_DOUBLE_EQ(t.ShapeInverse(0.5), 0.0625);
  std::vector<double> p = {0, 0.1, 0.25, 0.5, 0.8, 1, 0.33, 0.9, 0.05};
  std::vector<float> pf(p.begin(), p.end());
  // The array calls overwrite positions with values in place, so `p` keeps the positions for the
  // scalar comparison.
  std::vector<double> values = p;
  t.PositionsToValues(values.data(), static_cast<int32_t>(values.size()));
  t.PositionsToValuesFloat(pf.data(), static_cast<int32_t>(pf.size()));
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_NEAR(values[i], t.PositionToValue(p[i]), 1e-12) << i;
    EXPECT_NEAR(pf[i], t.PositionToValue(p[i]), 1e-5) << i;
  }
  ZDoubleParamValue lin(0.0, -1.0, 3.0);
  std::vector<double> q = {0, 0.5, 1};
  lin.PositionsToValues(q.data(), 3);
  EXPECT_EQ(q, (std::vector<double>{-1, 1, 3}));
  ZDoubleParamValue bi(0.0, -1.0, 1.0);
  // `centre` is a linear fraction that passes through ShapeForward; a plain double has no curve,
  // so 0.5 comes back as it is.
  bi.centre = 0.5;
  EXPECT_EQ(bi.GetCentrePosition(), 0.5);
}

// Reading storage text takes the leading number and ignores what follows. Text without a number
// stores 0 rather than keeping the old value, which is why each case starts from 3. Numbers too
// large for the type end at the nearer limit of the range instead of wrapping.
TEST(ParamValueText, StorageTextRoundTripsAndClamps) {
  ZIntParamValue n(0, -1000, 1000);
  EXPECT_EQ(n.GetText(), ZString("0"));
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {{"-42abc", -42},
               {"17", 17},
               {"x5", 0},
               {"99999999999999999999", 1000},
               {"-99999999999999999999", -1000},
               {"", 0}};
  for (const Case& c : cases) {
    *n.value = 3;
    n.changed = false;
    n.SetText(U(c.text));
    EXPECT_EQ(*n.value, c.expected) << c.text;
  }
  n.SetText(U("5"));
  n.changed = false;
  n.SetText(U("6"));
  EXPECT_FALSE(n.changed);  // SetText alone does not mark the value changed

  ZDoubleParamValue d(0.0, -10.0, 10.0);
  // A comma is accepted as the decimal separator.
  d.SetText(U("1,25"));
  EXPECT_EQ(*d.value, 1.25);
  *d.value = 1.0 / 3;
  ZDoubleParamValue e(0.0, -10.0, 10.0);
  e.SetText(d.GetText());
  EXPECT_NEAR(*e.value, 1.0 / 3, 1e-9);
  e.SetText(U("nan"));
  EXPECT_EQ(*e.value, 0.0);
}

// Typed numbers are in the displayed unit and stored in the internal one: 50 / 100, 90 / 360, 250
// / 1000, and log10(1000) = 3 for "1 kHz". "150 %" means 1.5 and is held at 1. Each row must
// differ from what its object held before, since ParseDisplayText is expected to report a change.
TEST(ParamValueText, DisplayTextsOfTheUnitVariants) {
  struct Case {
    ZDoubleParamValue* value;
    const char* text;
    double expected;
  };
  ZPercentParamValue percent(0.0, 0.0, 1.0);
  ZPhaseParamValue phase(0.0, 0.0, 1.0);
  ZTimeParamValue time(0.0, 0.0, 10.0);
  ZCurvedTimeParamValue curved(0.0, 0.0, 10.0);
  ZLogFrequencyParamValue freq(1.0, 1.0, 4.5);
  ZDoubleParamValue plain(0.0, -100.0, 100.0);
  Case cases[] = {{&percent, "50", 0.5},  {&phase, "90", 0.25},    {&time, "250", 0.25},
                  {&curved, "1500", 1.5}, {&freq, "1 kHz", 3.0},   {&freq, "100", 2.0},
                  {&plain, "-2.5", -2.5}, {&percent, "150 %", 1.0}};
  for (const Case& c : cases) {
    EXPECT_TRUE(c.value->ParseDisplayText(U(c.text))) << c.text;
    EXPECT_NEAR(*c.value->value, c.expected, 1e-12) << c.text;
    // The position of a display text is that of the value it names.
    EXPECT_NEAR(c.value->ParsePosition(c.value->GetDisplayText()), c.value->GetPosition(), 1e-4) << c.text;
  }
  EXPECT_EQ(percent.GetDisplayText(), FormatPercent(1.0));
  EXPECT_EQ(freq.GetDisplayText(), FormatFrequency(100));
  EXPECT_EQ(time.FormatPosition(0.5), FormatTimeValue(5.0));
  EXPECT_EQ(freq.GetContent().Get()->Text(), FormatFrequency(100));
  EXPECT_EQ(freq.GetContent().Get()->textAlignment, 24);

  // A frequency of 0 or less names nothing.
  freq.changed = false;
  // Such a frequency has no logarithm. The parse fails before anything is assigned, so neither the
  // value nor `changed` moves.
  EXPECT_FALSE(freq.ParseDisplayText(U("0 Hz")));
  EXPECT_FALSE(freq.ParseDisplayText(U("-5")));
  EXPECT_FALSE(freq.changed);
  EXPECT_EQ(*freq.value, 2.0);
  EXPECT_EQ(freq.ParsePosition(U("0")), 0.0);
}

TEST(ParamValueText, FormatPatternsDriveDisplayAndParsing) {
  ZIntParamValue n(8, 1, 64);
  n.format = "{0} v";
  EXPECT_EQ(n.GetDisplayText(), ZString("8 v"));
  EXPECT_TRUE(n.ParseDisplayText(U("12 v")));
  EXPECT_EQ(*n.value, 12);
  EXPECT_EQ(n.GetText(), ZString("12"));  // the storage text has no format

  // The text must reach exactly one placeholder.
  n.format = "{0}/{1}";
  EXPECT_FALSE(n.ParseDisplayText(U("3/4")));
  n.format = "at {0}";
  // Literal text in the pattern has to match too: "to 3" does not fit "at {0}", and the value
  // stays 12.
  EXPECT_FALSE(n.ParseDisplayText(U("to 3")));
  EXPECT_EQ(*n.value, 12);

  ZDoubleParamValue d(0.25, -1.0, 1.0);
  d.format = "{0+.2}";
  EXPECT_EQ(d.GetDisplayText(), ZString("+0.25"));
  EXPECT_TRUE(d.ParseDisplayText(U("-0.5")));
  EXPECT_EQ(*d.value, -0.5);

  // A broken pattern from a definition throws nothing.
  n.format = "{0";
  EXPECT_EQ(n.GetDisplayText(), ZString("12"));
  // Display falls back to the plain number under a broken pattern, but parsing refuses even a
  // plain "5".
  EXPECT_FALSE(n.ParseDisplayText(U("5")));
}

TEST(ParamValueDefault, ResetReportsWhetherTheValueMoved) {
  ZDoubleParamValue d(0.4, 0.0, 1.0);
  EXPECT_TRUE(d.IsDefault());
  *d.value = 0.4 + 1e-11;
  // The comparison allows a tiny rounding error. NaN counts as not being the default, and a reset
  // from it reports a change.
  EXPECT_TRUE(d.IsDefault());
  *d.value = NAN;
  EXPECT_FALSE(d.IsDefault());
  d.changed = false;
  EXPECT_TRUE(d.ResetToDefault());
  EXPECT_TRUE(d.changed);
  EXPECT_EQ(*d.value, 0.4);
  EXPECT_FALSE(d.ResetToDefault());

  const char* const names[] = {"x", "y"};
  int32_t pick = 1;
  // Unlike a ranged value, a list takes its default as an argument and does not derive it from the
  // bound variable, so `pick` = 1 starts away from the default.
  ZLiteralListParamValue l(names, 2, &pick, 0);
  EXPECT_FALSE(l.IsDefault());
  EXPECT_TRUE(l.ResetToDefault());
  EXPECT_EQ(pick, 0);
}

TEST(ParamValueIndex, ChoicesStayWithinTheList) {
  ZStringArray items;
  items.Add(U("Low"));
  items.Add(U("Médium"));
  items.Add(U("High"));
  int32_t choice = 0;
  ZStringListParamValue v(&items, &choice, 0);
  EXPECT_TRUE(v.ParseDisplayText(U("medium")));
  EXPECT_EQ(choice, 1);
  // The whole name has to match; a prefix selects nothing and leaves the choice as it was.
  EXPECT_FALSE(v.ParseDisplayText(U("Med")));
  EXPECT_EQ(v.GetText(), U("Médium"));
  v.SetText(U("HIGH"));
  EXPECT_EQ(choice, 2);
  EXPECT_TRUE(v.StepBy(-5, 0));
  EXPECT_EQ(choice, 0);
  EXPECT_TRUE(v.SetStep(9));
  EXPECT_EQ(choice, 2);
  // The owner may set the bound index to anything; reading it never leaves the list.
  choice = 7;
  // Reading an index outside the list gives an empty text and does not repair it; only Clamp
  // brings the index back to the last item.
  EXPECT_TRUE(v.FormatValue().IsEmpty());
  v.Clamp();
  EXPECT_EQ(choice, 2);
  choice = -3;
  v.Clamp();
  EXPECT_EQ(choice, 0);
  EXPECT_EQ(&v.GetInputFilter(), &ZInputFilterAny);

  // A list that shrank behind the value's back reads as no item.
  choice = 2;
  items.RemoveAt(2);
  EXPECT_TRUE(v.FormatValue().IsEmpty());
  // The value keeps its own count, so SetItems has to follow a change of the list before Clamp can
  // hold the index to the new length.
  v.SetItems(&items);
  v.Clamp();
  EXPECT_EQ(v.FormatValue(), U("Médium"));

  ZStringArray none;
  ZStringListParamValue e(&none);
  EXPECT_TRUE(e.FormatValue().IsEmpty());
  // With no items there is no last index to clamp to; the index stays 0 and does not become -1.
  EXPECT_FALSE(e.StepBy(1, 0));
  EXPECT_EQ(*e.value, 0);
}

class RecordingPopups : public ZParamPopupFactory {
 public:
  // Checks that the parent is handed on untouched and keeps the arguments of the latest call. The
  // parameters hide the members of the same name, hence `this->`.
  bool CreatePopup(ZParamPopupKind kind, ZParamPopupParent& parent, double low, double high) override {
    EXPECT_EQ(&parent, &popup);
    ++calls;
    this->kind = kind;
    this->low = low;
    this->high = high;
    return true;
  }
  int calls = 0;
  ZParamPopupKind kind{};
  double low = 0, high = 0;
  ZParamPopupParent popup;
};

TEST(ParamValuePopup, TheGuiFactoryOpensThePopupsTheRangeAllows) {
  ZLogFrequencyParamValue inRange(2.0, 1.0, 4.0);
  ZTimeParamValue time(0.1, 0.0, 1.0);
  ZDoubleParamValue plain(0.0, 0.0, 1.0);
  RecordingPopups gui;
  {
    ZSlot<ZParamPopupFactory>::Override none(g_paramPopupSlot, nullptr);
    // The range would allow a popup, as the same value shows below once the recorder is in the
    // slot.
    EXPECT_FALSE(inRange.CreatePopup(gui.popup));  // no GUI yet
  }

  ZSlot<ZParamPopupFactory>::Override use(g_paramPopupSlot, &gui);
  EXPECT_TRUE(inRange.CreatePopup(gui.popup));
  EXPECT_EQ(gui.kind, ZParamPopupKind::kPianoFrequency);
  // The value holds log10 of Hz, but the factory is given Hz: 1..4 becomes 10..10000.
  EXPECT_DOUBLE_EQ(gui.low, 10.0);
  EXPECT_DOUBLE_EQ(gui.high, 10000.0);
  EXPECT_TRUE(time.CreatePopup(gui.popup));
  EXPECT_EQ(gui.kind, ZParamPopupKind::kNoteFrequency);
  // Cleared after the two successful calls, so that the final check proves the refusals never
  // reach the factory.
  gui.calls = 0;
  ZLogFrequencyParamValue sub(0.0, -2.0, 1.2);   // up to about 16 Hz
  ZLogFrequencyParamValue ultra(4.5, 4.4, 5.0);  // from about 25 kHz
  EXPECT_FALSE(sub.CreatePopup(gui.popup));
  EXPECT_FALSE(ultra.CreatePopup(gui.popup));
  EXPECT_FALSE(plain.CreatePopup(gui.popup));
  EXPECT_EQ(gui.calls, 0);
}

TEST(ParamValuePeriod, TimeAndFrequencyTakeAPeriod) {
  ZLogFrequencyParamValue f(2.0, 0.0, 4.0);
  // 0.01 s is 100 Hz, whose log10 is the 2.0 already held. True therefore means that the period
  // was accepted, not that the value moved.
  EXPECT_TRUE(f.SetFromPeriod(0.01));
  EXPECT_NEAR(*f.value, 2.0, 1e-12);
  EXPECT_TRUE(f.SetFromPeriod(1e-9));  // 1 GHz: clamped
  EXPECT_EQ(*f.value, 4.0);
  EXPECT_FALSE(f.SetFromPeriod(0.0));
  EXPECT_FALSE(f.SetFromPeriod(-1.0));
  ZTimeParamValue t(0.0, 0.0, 2.0);
  EXPECT_TRUE(t.SetFromPeriod(0.5));
  EXPECT_EQ(*t.value, 0.5);
  EXPECT_TRUE(t.SetFromPeriod(9.0));
  EXPECT_EQ(*t.value, 2.0);
  ZDoubleParamValue d(0.0, 0.0, 2.0);
  // A plain double has no meaning for a period and keeps the base version, which refuses.
  EXPECT_FALSE(d.SetFromPeriod(0.5));
}

struct CountedObject : ZParamAttachedObject {
  explicit CountedObject(int* n) : n(n) {}
  ~CountedObject() override { ++*n; }
  int* n;
};

TEST(ParamValueAttached, OnlyAnOwnedObjectIsDeleted) {
  int deleted = 0;
  // Declared after the counter, so the counter still exists when this object adds to it at the end
  // of the test. That happens after the check, which therefore sees only the deletion made by
  // `owned`.
  CountedObject kept(&deleted);
  {
    ZIntParamValue owned(0, 0, 1);
    owned.attached = {ZParamAttachment::kHoldsObject, new CountedObject(&deleted), true};
    ZIntParamValue borrowed(0, 0, 1);
    borrowed.attached = {ZParamAttachment::kHoldsObject, &kept, false};
  }
  EXPECT_EQ(deleted, 1);
}

// The gain is 10^(dB / 20): -20 gives 0.1 and 6.02 about 2. Text without a number reads as 0 dB,
// which is gain 1 and not silence; only the word, in any case, gives 0.
TEST(ParamValueDecibels, TextToGain) {
  struct Case {
    const char* text;
    double gain;
  } cases[] = {{"silence", 0},   {"Silence", 0},  {"0 dB", 1}, {"-6", 0.501187},
               {"6.02 dB", 2.0}, {"-20 dB", 0.1}, {"0", 1},    {"garbage", 1}};
  for (const Case& c : cases) EXPECT_NEAR(ParseDecibels(U(c.text)), c.gain, 1e-3) << c.text;
  EXPECT_NEAR(ParseDecibels(FormatDecibels(0.5)), 0.5, 1e-3);
}

TEST(TwoColorSource, ScaleAlphaHoldsEachAlphaAndReportsNegatives) {
  ZTwoColorSource same(0x80112233u, 0x80112233u);
  EXPECT_TRUE(same.IsUniform());
  struct Case {
    uint32_t first, second;
    float factor;
    // Alpha is the top byte; the colour bytes never change. 0x80 * 3 is held at 0xFF, while 0x40 *
    // 3 = 0xC0 fits. In the mask, 2 stands for the first colour and 1 for the second: the row with
    // a zero second alpha gives 2, because zero times -1 is not negative. NaN clears both alphas
    // and reports nothing.
    uint32_t first2, second2, mask;
  } cases[] = {
      {0x80112233u, 0x40445566u, 0.5f, 0x40112233u, 0x20445566u, 0},
      {0x80112233u, 0x40445566u, 3.0f, 0xFF112233u, 0xC0445566u, 0},
      {0x80112233u, 0x40445566u, -1.0f, 0x00112233u, 0x00445566u, 3},
      {0x80112233u, 0x00445566u, -1.0f, 0x00112233u, 0x00445566u, 2},
      {0x80112233u, 0x40445566u, NAN, 0x00112233u, 0x00445566u, 0},
  };
  for (const Case& c : cases) {
    ZTwoColorSource s(c.first, c.second);
    EXPECT_FALSE(s.IsUniform());
    EXPECT_EQ(s.ScaleAlpha(c.factor), c.mask) << c.factor;
    EXPECT_EQ(s.GetFirst(), c.first2) << c.factor;
    EXPECT_EQ(s.GetSecond(), c.second2) << c.factor;
  }
}

TEST(ParamValueFilters, EachKindNamesItsInputFilter) {
  ZIntParamValue n(0, 0, 1);
  // The typed zero matters: a plain 0 converts equally well to int64_t and to a null pointer,
  // which makes the two three-argument constructors ambiguous. The double values are given 0.0 for
  // the same choice.
  ZRangedParamValue<int64_t> big(int64_t{0}, int64_t{0}, int64_t{1} << 40);
  ZDoubleParamValue d(0.0, 0.0, 1.0);
  EXPECT_EQ(&n.GetInputFilter(), &ZInputFilterInteger);
  EXPECT_EQ(&big.GetInputFilter(), &ZInputFilterInteger);
  EXPECT_EQ(&d.GetInputFilter(), &ZInputFilterFloat);
  // The true count, 2^40 + 1, does not fit the 32-bit result and is held at its maximum.
  EXPECT_EQ(big.GetStepCount(), 0x7fffffff);
  EXPECT_EQ(big.increment, (int64_t{1} << 40) / 4000);
}

}  // namespace

TEST(ParamValueDefaultPosition, RangesAndListsAndTheEnumeratedQuery) {
  ZDoubleParamValue gain(0.25, 0.0, 1.0);
  gain.SetPosition(1.0);
  EXPECT_EQ(gain.GetDefaultPosition(), 0.25);  // the initial value stays the default
  EXPECT_FALSE(gain.IsEnumerated());
  ZIntParamValue empty(5, 5, 5);
  EXPECT_EQ(empty.GetDefaultPosition(), 0.0);
  static const char* const kNames[] = {"a", "b", "c", "d", "e"};
  ZLiteralListParamValue list(kNames, 5, nullptr, 3);
  // Index 3 of 5 lies at 3 / 4. An empty range and a one-item list both give 0, where the division
  // would have a zero divisor.
  EXPECT_EQ(list.GetDefaultPosition(), 0.75);
  EXPECT_TRUE(list.IsEnumerated());
  ZLiteralListParamValue one(kNames, 1, nullptr, 0);
  EXPECT_EQ(one.GetDefaultPosition(), 0.0);
}

TEST(ParamValuePosition, ARangeWiderThanADoubleHoldsKeepsFinitePositions) {
  // The width, 2e308, is above the largest double and would become infinity if computed directly.
  // Positions must still come out exact: 5e307 lies 1.5e308 above the minimum, which is 0.75 of
  // the width.
  ZDoubleParamValue wide(0.0, -1e308, 1e308);
  struct Case {
    double value;
    double position;
  } cases[] = {{1e308, 1.0}, {-1e308, 0.0}, {0.0, 0.5}, {5e307, 0.75}};
  for (const Case& k : cases) {
    *wide.value = k.value;
    EXPECT_DOUBLE_EQ(wide.GetPosition(), k.position) << k.value;
  }
  wide.SetPosition(0.25);
  EXPECT_DOUBLE_EQ(*wide.value, -5e307);
}
