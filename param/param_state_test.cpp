/*
 * Checks how parameter values read their definitions, and how they store and load state through
 * attributes of a ZDataItem. The definition tests fill an item, wrap it in
 * ZDataItemParamAttributes and compare the fields after ReadDefinition. The state tests call
 * SerializeState with kParamStore to write and with 0 to read, sharing one preset item between
 * both directions. Bounds, defaults and list names are chosen so that a reset, a clamp and an
 * untouched value give different results.
 */
#include "param/param_state.h"

#include <gtest/gtest.h>

#include "data/data_item.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

// A definition item with the given attributes, all as texts (as XML gives them).
void Define(ZDataItem& item, std::initializer_list<std::pair<const char*, const char*>> attributes) {
  // Because the numbers arrive as texts, the numeric reads in ReadDefinition have to convert them.
  for (const auto& [key, text] : attributes) item.SetAttribute(ZHashedKey(U(key)), ZVariant(U(text)));
}

// The expected increments follow from the range: 100000 * 0.00025 is 25, with ten times that as
// the maximum, while 100 * 0.00025 is below 2 and so gives 1 and 10. With no attributes the range
// stays at 0 to 1.
TEST(ParamDefinition, IntegerRangesIncrementsAndDefaults) {
  struct Case {
    std::initializer_list<std::pair<const char*, const char*>> attributes;
    int32_t min, max, value, def, inc, maxInc;
  } cases[] = {
      {{{"min", "0"}, {"max", "100000"}}, 0, 100000, 0, 0, 25, 250},
      {{{"min", "0"}, {"max", "100"}}, 0, 100, 0, 0, 1, 10},
      {{}, 0, 1, 0, 0, 1, 10},
      {{{"max", "50"}, {"default", "20"}}, 0, 50, 20, 20, 1, 10},
      {{{"max", "50"}, {"value", "30"}}, 0, 50, 30, 30, 1, 10},
      {{{"max", "50"}, {"default", "20"}, {"value", "30"}}, 0, 50, 30, 20, 1, 10},
      // The range, read last, sets the increments over the definition's.
      {{{"max", "100000"}, {"inc", "7"}, {"maxinc", "70"}}, 0, 100000, 0, 0, 25, 250},
      // The value is held within the range.
      {{{"min", "-5"}, {"max", "5"}, {"value", "99"}}, -5, 5, 5, 99, 1, 10},
      {{{"min", "-5"}, {"max", "5"}, {"default", "-9"}}, -5, 5, -5, -9, 1, 10},
  };
  for (const Case& c : cases) {
    ZDataItem def("param");
    Define(def, c.attributes);
    ZDataItemParamAttributes a(def);
    ZIntParamValue v;
    v.changed = false;
    v.ReadDefinition(a);
    EXPECT_EQ(v.minimum, c.min);
    EXPECT_EQ(v.maximum, c.max);
    EXPECT_EQ(*v.value, c.value);
    EXPECT_EQ(v.defaultValue, c.def);
    EXPECT_EQ(v.increment, c.inc);
    EXPECT_EQ(v.maxIncrement, c.maxInc);
    EXPECT_EQ(v.id, ZString("value"));
  }
}

TEST(ParamDefinition, DoubleIdFormatAndNumberAttributes) {
  ZDataItem def("knob");
  // The upper-case key has to be found by the lower-case "id" that the reader looks up.
  def.SetAttribute(ZHashedKey(U("ID")), ZVariant(U("cutoff")));
  def.SetAttribute(ZHashedKey(U("min")), ZVariant(-2.0));
  def.SetAttribute(ZHashedKey(U("max")), ZVariant(int32_t(2)));
  // A decimal comma is expected to read as 0.5, next to bounds given as a double and as an
  // integer.
  def.SetAttribute(ZHashedKey(U("default")), ZVariant(U("0,5")));
  def.SetAttribute(ZHashedKey(U("format")), ZVariant(U("{0.1} st")));
  ZDataItemParamAttributes a(def);
  ZDoubleParamValue v;
  v.ReadDefinition(a);
  EXPECT_EQ(v.id, ZString("cutoff"));
  EXPECT_EQ(v.minimum, -2.0);
  EXPECT_EQ(v.maximum, 2.0);
  EXPECT_EQ(*v.value, 0.5);
  EXPECT_EQ(v.defaultValue, 0.5);
  // The range of 4 times 0.00025 gives 0.001, and ten times that is the maximum.
  EXPECT_DOUBLE_EQ(v.increment, 0.001);
  EXPECT_DOUBLE_EQ(v.maxIncrement, 0.01);
  EXPECT_EQ(v.GetDisplayText(), ZString("0.5 st"));

  // Index values read only their id.
  const char* const names[] = {"a", "b", "c"};
  ZLiteralListParamValue list(names, 3);
  // The added "value" must leave the list index at 0.
  def.SetAttribute(ZHashedKey(U("value")), ZVariant(U("2")));
  list.ReadDefinition(a);
  EXPECT_EQ(list.id, ZString("cutoff"));
  EXPECT_EQ(*list.value, 0);
}

TEST(ParamState, OnlyValuesAwayFromTheirDefaultAreStored) {
  ZDataItem preset("preset");
  ZDataItemParamAttributes state(preset);
  ZIntParamValue voices(8, 1, 64);
  voices.id = "voices";
  ZDoubleParamValue mix(0.25, 0.0, 1.0);
  mix.id = "mix";
  const char* const names[] = {"Sine", "Saw", "Square"};
  ZLiteralListParamValue wave(names, 3, nullptr, 0);
  wave.id = "wave";

  // All three values still equal their defaults, so storing must not create any attribute.
  voices.SerializeState(kParamStore, state);
  mix.SerializeState(kParamStore, state);
  wave.SerializeState(kParamStore, state);
  EXPECT_EQ(preset.Attributes().Count(), 0);

  *voices.value = 12;
  *mix.value = 1.0 / 3;
  *wave.value = 2;
  voices.SerializeState(kParamStore, state);
  mix.SerializeState(kParamStore, state);
  wave.SerializeState(kParamStore, state);
  EXPECT_EQ(preset.Attributes().Count(), 3);
  EXPECT_EQ(preset.GetAttributeText(ZHashedKey(U("voices")), ZString()), ZString("12"));
  EXPECT_EQ(preset.GetAttributeText(ZHashedKey(U("wave")), ZString()), ZString("Square"));
  // Storing again replaces rather than appends.
  *voices.value = 13;
  voices.SerializeState(kParamStore, state);
  EXPECT_EQ(preset.Attributes().Count(), 3);

  // Loading restores the stored values, and the defaults where nothing is stored.
  ZIntParamValue voices2(8, 1, 64);
  voices2.id = "voices";
  ZDoubleParamValue mix2(0.25, 0.0, 1.0);
  mix2.id = "mix";
  ZLiteralListParamValue wave2(names, 3, nullptr, 0);
  wave2.id = "wave";
  ZDoubleParamValue missing(0.7, 0.0, 1.0);
  // Moved off its default of 0.7, so that the reset on loading can be seen.
  missing.id = "gone";
  *missing.value = 0.1;
  // Without kParamStore in the flags the same call loads.
  voices2.SerializeState(0, state);
  mix2.SerializeState(0, state);
  wave2.SerializeState(0, state);
  missing.SerializeState(0, state);
  EXPECT_EQ(*voices2.value, 13);
  // One third passes through a text of limited precision, so the comparison needs a tolerance.
  EXPECT_NEAR(*mix2.value, 1.0 / 3, 1e-10);
  EXPECT_EQ(*wave2.value, 2);
  EXPECT_EQ(*missing.value, 0.7);
}

TEST(ParamState, LoadedValuesAreHeldWithinTheRange) {
  ZDataItem preset("preset");
  preset.SetAttribute(ZHashedKey(U("level")), ZVariant(U("250")));
  preset.SetAttribute(ZHashedKey(U("pick")), ZVariant(U("Nothing")));
  ZDataItemParamAttributes state(preset);
  ZIntParamValue level(5, 0, 100);
  level.id = "level";
  level.SerializeState(0, state);
  EXPECT_EQ(*level.value, 100);
  const char* const names[] = {"x", "y"};
  int32_t pick = 1;
  // The list is bound to a variable holding 1 while its default is 0, so an unwanted reset would
  // show.
  ZLiteralListParamValue list(names, 2, &pick, 0);
  list.id = "pick";
  list.SerializeState(0, state);  // names no item: unchanged
  EXPECT_EQ(pick, 1);
}

}  // namespace
