/*
 * Builds parameter values through the element registry from small nodes and checks the class,
 * range, stepping, clamping and text handling each type key yields. Make turns a list of text
 * attributes into a node and asks the registry for the value; As then gives access to the concrete
 * class behind the common pointer. Most behaviour is driven through positions from 0 to 1, which
 * the value maps onto its own range. Some tests write the stored value directly, passing by its
 * checks, to see how a later call brings it back into range.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>

#include "data/data_item.h"
#include "param/param_state.h"
#include "gui/factory/element_registry.h"
#include "tests/support/string_helpers.h"
#include "param/param_value.h"

namespace {

using kvtest::U;
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// A "value" node with text attributes, as a definition file gives them.
std::unique_ptr<ZDataItem> Node(Attrs attributes) {
  auto node = std::make_unique<ZDataItem>("value");
  // The attributes are stored as text, so numbers such as "100" go through the same parsing as
  // those of a definition.
  for (const auto& [key, text] : attributes) node->SetAttribute(ZHashedKey(U(key)), ZVariant(U(text)));
  return node;
}

// The node is destroyed on return while the value lives on, so the value must have taken over what
// it needs from it.
std::unique_ptr<ZParamValue> Make(Attrs attributes) {
  auto node = Node(attributes);
  return EnsureElementRegistry().CreateValue(*node);
}

// A wrong class throws instead of giving null, so a test can use the reference without a check and
// still fails cleanly on a mismatch.
template <class V>
V& As(const std::unique_ptr<ZParamValue>& v) {
  V* typed = dynamic_cast<V*>(v.get());
  if (typed == nullptr) throw std::bad_cast();
  return *typed;
}

TEST(TypedValues, EachKeyBuildsItsClassWithItsRange) {
  // The column value is what a reset must leave, which differs from def when the default lies
  // outside the range: "frequency" has the default 0 but resets to 20.
  struct Case {
    const char* type;
    const std::type_info& cls;
    double min, max, value, def, centre;
  } cases[] = {
      {"int", typeid(ZIntParamValue), 0, 1, 0, 0, 0},
      {"INT32", typeid(ZIntParamValue), 0, 1, 0, 0, 0},
      {"int64", typeid(ZInt64Value), 0, 1, 0, 0, 0},
      {"int16", typeid(ZInt16Value), 0, 1, 0, 0, 0},
      {"float", typeid(ZFloatValue), 0, 1, 0, 0, 0},
      {"double", typeid(ZDoubleParamValue), 0, 1, 0, 0, 0},
      {"stepdouble", typeid(ZStepDoubleValue), 0, 1, 0, 0, 0},
      {"percents", typeid(ZPercentParamValue), 0, 1, 0, 0, 0},
      {"signalgeneratorshape", typeid(ZSignalShapeValue), 0, 15, 5, 5, 0},
      {"frequency", typeid(ZFrequencyValue), 20, 20000, 20, 0, 0},
      {"frequencylog", typeid(ZLogFrequencyParamValue), std::log10(20.0), std::log10(20000.0),
       std::log10(440.0), std::log10(440.0), 0},
      {"frequencylinear", typeid(ZFrequencyLinearValue), 20, 20000, 1000, 1000, 0},
      {"volume", typeid(ZVolumeValue), 0, 1, 1, 1, 0},
      {"panorama", typeid(ZPanoramaValue), -1, 1, 0, 0, 0.5},
      {"pitch", typeid(ZPitchValue), -12, 12, 0, 0, 0.5},
      {"timems", typeid(ZTimeParamValue), 0, 1, 1, 1, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZParamValue> v = Make({{"type", c.type}});
    ASSERT_NE(v, nullptr) << c.type;
    // Applied to a reference to a polymorphic object, typeid gives the run-time class, so a
    // derived or base class of the expected one fails here.
    ZParamValue& r = *v;
    EXPECT_EQ(typeid(r), c.cls) << c.type;
    EXPECT_EQ(v->id, ZString("value"));
    EXPECT_EQ(v->GetPopupColumns(), 0) << c.type;
    // Every class reads its numbers back through the storage text.
    ZDataItem state("state");
    ZDataItemParamAttributes a(state);
    // Store at one position, move away, then load: without the second position the final
    // comparison would pass even if loading did nothing. The text serves for the comparison
    // because it works for integers and doubles alike.
    v->SetPosition(0.75);
    const ZString stored = v->GetText();
    v->SerializeState(kParamStore, a);
    v->SetPosition(0.1);
    v->SerializeState(0, a);
    EXPECT_EQ(v->GetText(), stored) << c.type;
    // Only classes ranged over double have these fields; for the others the numbers of the table
    // are not compared.
    if (auto* d = dynamic_cast<ZRangedParamValue<double>*>(v.get())) {
      EXPECT_DOUBLE_EQ(d->minimum, c.min) << c.type;
      EXPECT_DOUBLE_EQ(d->maximum, c.max) << c.type;
      EXPECT_DOUBLE_EQ(d->defaultValue, c.def) << c.type;
      EXPECT_DOUBLE_EQ(d->centre, c.centre) << c.type;
      v->ResetToDefault();
      // A table value inside the range is expected as it is, otherwise the minimum.
      EXPECT_DOUBLE_EQ(*d->value, std::clamp(c.value, c.min, c.max) == c.value ? c.value : c.min) << c.type;
    }
  }
  // "frequency" keeps the binding's 0 as its default, below its range.
  auto f = Make({{"type", "frequency"}});
  EXPECT_DOUBLE_EQ(*As<ZFrequencyValue>(f).value, 20);
}

// An increment is the range divided by 4000, and the large one is ten times that. For integers the
// division truncates and gives at least 1: 7999 yields 1, 8000 yields 2, and 65535 yields 16. The
// step count is the range plus one for integers and 0 for a double.
TEST(TypedValues, StepsComeFromTheRange) {
  struct Case {
    Attrs attributes;
    double inc, maxInc;
    int32_t steps;
  } cases[] = {
      {{{"type", "int"}}, 1, 10, 2},
      {{{"type", "int"}, {"max", "100000"}}, 25, 250, 100001},
      {{{"type", "int"}, {"max", "7999"}}, 1, 10, 8000},
      {{{"type", "int"}, {"max", "8000"}}, 2, 20, 8001},
      // "inc" and "maxinc" are replaced from the range.
      {{{"type", "int"}, {"max", "100"}, {"inc", "7"}, {"maxinc", "70"}}, 1, 10, 101},
      {{{"type", "double"}}, 0.00025, 0.0025, 0},
      {{{"type", "int16"}, {"min", "-32768"}, {"max", "32767"}}, 16, 160, 65536},
      // The step count is computed in 64 bits and held to the 32-bit maximum.
      {{{"type", "int64"}, {"min", "-9000000000"}, {"max", "9000000000"}}, 4500000, 45000000,
       std::numeric_limits<int32_t>::max()},
  };
  for (const Case& c : cases) {
    auto v = Make(c.attributes);
    // The classes hold their increments in fields of their own, so each is reached through its own
    // type. As throws if the value is none of the classes expected here.
    if (auto* i = dynamic_cast<ZIntParamValue*>(v.get())) {
      EXPECT_EQ(i->increment, c.inc);
      EXPECT_EQ(i->maxIncrement, c.maxInc);
    } else if (auto* l = dynamic_cast<ZInt64Value*>(v.get())) {
      EXPECT_EQ(l->increment, c.inc);
      EXPECT_EQ(l->maxIncrement, c.maxInc);
      EXPECT_EQ(l->minimum, -9000000000LL);  // read whole, not through 32 bits
    } else if (auto* s = dynamic_cast<ZInt16Value*>(v.get())) {
      EXPECT_EQ(s->increment, c.inc);
      EXPECT_EQ(s->maxIncrement, c.maxInc);
    } else {
      auto& d = As<ZDoubleParamValue>(v);
      EXPECT_DOUBLE_EQ(d.increment, c.inc);
      EXPECT_DOUBLE_EQ(d.maxIncrement, c.maxInc);
    }
    EXPECT_EQ(v->GetStepCount(), c.steps);
  }
  auto d = Make({{"type", "double"}});
  // The second argument selects the size of the step. With an increment of 0.00025, 4 moves by the
  // large increment, 0.0025, and 2 by four small ones, 0.001. The position returns to 0 in between
  // so that the second step is measured alone.
  EXPECT_TRUE(d->StepBy(1, 4));
  EXPECT_NEAR(*As<ZDoubleParamValue>(d).value, 0.0025, 1e-15);
  d->SetPosition(0);
  EXPECT_TRUE(d->StepBy(1, 2));
  EXPECT_NEAR(*As<ZDoubleParamValue>(d).value, 0.001, 1e-15);
}

TEST(TypedValues, DefaultAndValueAttributes) {
  // Without a "default" attribute the "value" also becomes the default. The default is kept as
  // read, 5, while the current value is clamped to 1.
  auto five = Make({{"type", "int64"}, {"value", "5"}});
  EXPECT_EQ(*As<ZInt64Value>(five).value, 1);  // clamped into the creator's 0..1
  EXPECT_EQ(As<ZInt64Value>(five).defaultValue, 5);

  // With both attributes given the two stay apart, so the value is not at its default until the
  // reset.
  auto v = Make({{"type", "int"}, {"max", "10"}, {"default", "3"}, {"value", "5"}});
  EXPECT_EQ(*As<ZIntParamValue>(v).value, 5);
  EXPECT_FALSE(v->IsDefault());
  EXPECT_TRUE(v->ResetToDefault());
  EXPECT_EQ(*As<ZIntParamValue>(v).value, 3);

  // A formatted value keeps its value when a text does not match its format.
  auto f = Make({{"type", "int"}, {"max", "100"}, {"value", "7"}, {"format", "dB {0}"}});
  EXPECT_EQ(f->GetDisplayText(), U("dB 7"));
  EXPECT_FALSE(f->ParseDisplayText(U("12")));
  EXPECT_EQ(*As<ZIntParamValue>(f).value, 7);
  EXPECT_TRUE(f->ParseDisplayText(U("dB 12")));
  EXPECT_EQ(*As<ZIntParamValue>(f).value, 12);
}

// Clamping rounds to the nearest multiple of the step: 0.6 / 0.25 = 2.4 gives 2 steps, 0.5, and
// 0.63 / 0.25 = 2.52 gives 3 steps, 0.75. A value above the range ends at the maximum and a NaN at
// the minimum.
TEST(TypedValues, StepDoubleQuantum) {
  auto v = Make({{"type", "stepdouble"}, {"step", "0.25"}});
  auto& s = As<ZStepDoubleValue>(v);
  struct Case {
    double set, expected;
  } cases[] = {{0.6, 0.5}, {0.63, 0.75}, {0.1, 0.0}, {2, 1}, {std::nan(""), 0}};
  for (const Case& c : cases) {
    *s.value = c.set;
    // Cleared first, so the mark checked below can only come from Clamp.
    s.changed = false;
    s.Clamp();
    EXPECT_DOUBLE_EQ(*s.value, c.expected) << c.set;
    EXPECT_TRUE(s.changed);
  }
  // A "step" that is not positive and finite keeps the quantum the creator set.
  for (const char* bad : {"0", "-0.5", "nan", "inf", "1e-320", "x"}) {
    auto w = Make({{"type", "stepdouble"}, {"max", "10"}, {"step", bad}});
    auto& q = As<ZStepDoubleValue>(w);
    EXPECT_DOUBLE_EQ(q.quantum, 0.01) << bad;
    EXPECT_TRUE(q.SetPosition(0.5)) << bad;
    EXPECT_DOUBLE_EQ(*q.value, 5) << bad;
  }
}

// Neither a text nor a position may bring a NaN into the value, because NaN compares false with
// both limits and a plain range test would let it through.
TEST(TypedValues, NotANumberAndEmptyRanges) {
  for (const char* type : {"double", "float", "volume", "frequency", "frequencylinear", "panorama", "pitch"}) {
    auto v = Make({{"type", type}, {"min", "-1"}, {"max", "1"}});
    v->SetText(U("nan"));
    EXPECT_FALSE(std::isnan(v->GetPosition())) << type;
    v->SetPosition(std::nan(""));
    EXPECT_FALSE(std::isnan(v->GetPosition())) << type;
    EXPECT_EQ(v->GetPosition(), 0) << type;  // NaN became the minimum
  }
  // With equal limits the position would be 0 divided by 0; it is defined as 0 instead, also when
  // converting a value or a text.
  for (const char* type : {"int", "double", "float", "frequency", "frequencylinear", "stepdouble"}) {
    auto v = Make({{"type", type}, {"min", "50"}, {"max", "50"}});
    EXPECT_EQ(v->GetPosition(), 0) << type;
    EXPECT_EQ(v->ValueToPosition(50), 0) << type;
    EXPECT_EQ(v->ParsePosition(U("50")), 0) << type;
  }
}

TEST(TypedValues, UnitTexts) {
  auto vol = Make({{"type", "volume"}});
  // Texts are decibels and the value is the gain: -6 gives 10^(-6/20) = 0.501187, 0 gives 1, and
  // +3 would give about 1.41 but is clamped to 1.
  struct Case {
    const char* text;
    double gain;
  } gains[] = {{"silence", 0}, {"0", 1}, {"-6", 0.501187}, {"-6 dB", 0.501187}, {"+3", 1}};
  for (const Case& c : gains) {
    // Starts from a gain that no row expects, so a text that was not parsed is noticed.
    vol->SetPosition(0.3);
    vol->ParseDisplayText(U(c.text));
    EXPECT_NEAR(*As<ZVolumeValue>(vol).value, c.gain, 1e-6) << c.text;
  }
  EXPECT_NEAR(vol->ParsePosition(U("-6")), 0.501187, 1e-6);  // linear in the gain

  auto pan = Make({{"type", "panorama"}});
  // The text is in percent: 50 becomes 0.5.
  EXPECT_TRUE(pan->ParseDisplayText(U("50")));
  EXPECT_DOUBLE_EQ(*As<ZPanoramaValue>(pan).value, 0.5);
  EXPECT_DOUBLE_EQ(pan->GetCentrePosition(), 0.5);

  auto pitch = Make({{"type", "pitch"}});
  EXPECT_EQ(pitch->GetDisplayText(), U("0"));
  *As<ZPitchValue>(pitch).value = 1e-10;
  // Only an exact zero reads "0"; a tiny value must not look like it.
  EXPECT_NE(pitch->GetDisplayText(), U("0"));
  *As<ZPitchValue>(pitch).value = 3.5;
  EXPECT_EQ(pitch->GetDisplayText(), U("+3.50"));

  // Without the generator's text the shape position shows its number.
  auto shape = Make({{"type", "signalgeneratorshape"}});
  struct Mix final : ZShapeMixTextSource {
    ZString FormatShapeMix(double p) override { return ZString::FromUtf8(std::to_string(p)); }
  } mix;
  // Declared after the source it points to, so it is destroyed first.
  ZSlot<ZShapeMixTextSource>::Override over(g_shapeMixTextSlot, &mix);
  EXPECT_EQ(shape->GetDisplayText(), U("5.000000"));
  // Formatting a position does not change the value: half of 0 to 15 gives 7.5 while the value
  // stays 5.
  EXPECT_EQ(shape->FormatPosition(0.5), U("7.500000"));
}

// Equal distances in position are equal factors in frequency, so the middle of 20 to 20000 is
// their geometric mean, sqrt(20 * 20000) = 632.455532.
TEST(TypedValues, FrequencyIsLogarithmic) {
  auto v = Make({{"type", "frequency"}});
  auto& f = As<ZFrequencyValue>(v);
  EXPECT_DOUBLE_EQ(f.ValueToPosition(20), 0);
  EXPECT_DOUBLE_EQ(f.ValueToPosition(20000), 1);
  EXPECT_NEAR(f.ValueToPosition(632.455532), 0.5, 1e-9);
  EXPECT_NEAR(f.PositionToValue(0.5), 632.455532, 1e-6);
  double positions[3] = {0, 0.5, 1};
  // Converts the array in place, overwriting the positions with frequencies.
  f.PositionsToValues(positions, 3);
  EXPECT_NEAR(positions[1], 632.455532, 1e-6);
  EXPECT_NEAR(positions[2], 20000, 1e-6);
  // The frequency is one over the period: 0.5 gives 2 and 0.001 gives 1000. A period of 0 has no
  // frequency and is refused.
  EXPECT_TRUE(f.SetFromPeriod(0.5));
  EXPECT_DOUBLE_EQ(*f.value, 20);  // 2 Hz, clamped
  EXPECT_FALSE(f.SetFromPeriod(0));
  EXPECT_TRUE(f.SetFromPeriod(0.001));
  EXPECT_DOUBLE_EQ(*f.value, 1000);
  // A nudge moves the position by 1/4000 per unit.
  const double before = f.GetPosition();
  EXPECT_TRUE(f.Nudge(400));
  EXPECT_NEAR(f.GetPosition(), before + 0.1, 1e-9);
  // A definition's range takes over the logarithms.
  auto narrow = Make({{"type", "frequency"}, {"min", "100"}, {"max", "400"}, {"value", "200"}});
  // 200 is the geometric mean of 100 and 400, hence the middle.
  EXPECT_NEAR(narrow->GetPosition(), 0.5, 1e-12);
}

// An integer moves by a quarter of the delta, truncated, but by at least 1 in its direction: 7
// gives 1, 8 gives 2, and -3 gives -1. The return value tells whether the value moved.
TEST(TypedValues, NudgeOfIntegers) {
  struct Case {
    int32_t delta, moved;
  } cases[] = {{1, 1}, {4, 1}, {7, 1}, {8, 2}, {-3, -1}, {0, 0}};
  for (const Case& c : cases) {
    auto v = Make({{"type", "int"}, {"max", "100"}, {"value", "50"}});
    // Building the value from its definition may have set the mark, so it is cleared before the
    // nudge.
    As<ZIntParamValue>(v).changed = false;
    EXPECT_EQ(v->Nudge(c.delta), c.moved != 0) << c.delta;
    EXPECT_EQ(*As<ZIntParamValue>(v).value, 50 + c.moved) << c.delta;
    EXPECT_TRUE(As<ZIntParamValue>(v).changed) << c.delta;  // marked even when it stays
  }
  // A nudge by 0 still clamps: a value put outside the range comes back.
  auto wide = Make({{"type", "int64"}, {"max", "100"}});
  *As<ZInt64Value>(wide).value = 500;
  EXPECT_TRUE(wide->Nudge(0));
  EXPECT_EQ(*As<ZInt64Value>(wide).value, 100);
}

// A missing type is an error and throws, while an empty or unknown one gives null for the caller
// to handle. Names must match in full: neither "in", a part of "int", nor the longer "integer"
// finds a creator.
TEST(TypedValues, MissingAndUnknownTypes) {
  ZElementRegistry& r = EnsureElementRegistry();
  auto none = Node({{"max", "3"}});
  try {
    r.CreateValue(*none);
    FAIL() << "no exception";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message, U("Could not find required attribute (type)."));
  }
  EXPECT_EQ(r.CreateValue(*Node({{"type", ""}})), nullptr);
  EXPECT_EQ(r.CreateValue(*Node({{"type", "integer"}})), nullptr);
  EXPECT_EQ(r.CreateValue(*Node({{"type", "in"}})), nullptr);
}

}  // namespace
