/*
 * Checks the parameter values that hold an index into a fixed list of names. Each value is built
 * from a data item through the element registry, as a definition would build it, and then driven
 * through its public calls: reading attributes, storing and restoring state, stepping, nudging and
 * converting to and from a position. Expected texts come from the keyword tables themselves, so
 * the tests tie the registered type key, the table and its fallback index together.
 */
#include <gtest/gtest.h>

#include <memory>

#include "data/data_item.h"
#include "gui/content/name_tables.h"
#include "gui/window/definition_names.h"
#include "gui/factory/element_registry.h"
#include "param/param_state.h"
#include "param/param_value.h"
#include "tests/support/string_helpers.h"
#include "text/keyword_table.h"

namespace {

using kvtest::U;
using Attrs = std::initializer_list<std::pair<const char*, const char*>>;

// Returns null when the registry yields nothing or a value of another kind; in that case v still
// owns the object and frees it.
std::unique_ptr<ZIndexParamValue> Enum(Attrs attributes) {
  ZDataItem node("value");
  for (const auto& [key, text] : attributes) node.SetAttribute(ZHashedKey(U(key)), ZVariant(U(text)));
  std::unique_ptr<ZParamValue> v = EnsureElementRegistry().CreateValue(node);
  auto* e = dynamic_cast<ZIndexParamValue*>(v.get());
  if (e == nullptr) return nullptr;
  // Ownership moves to the derived pointer, so v must let go first or the object would be deleted
  // twice.
  v.release();
  return std::unique_ptr<ZIndexParamValue>(e);
}

template <int N>
const char* Name(ZKeywordTable<N>& (*table)(), int32_t i) {
  return table().Keyword(i);
}

TEST(EnumValues, EveryKeyNamesItsValuesThroughItsTable) {
  // The fallback is the index used when no usable name is given. The probe differs from it in each
  // row, so a value that was read can be told from one that fell back.
  struct Case {
    const char* type;
    const char* (*name)(int32_t);
    int32_t count, fallback, probe;
  } cases[] = {
      {"stdicon", [](int32_t i) { return Name(StdIconNames, i); }, 138, 0, 137},
      {"stdbitmap", [](int32_t i) { return Name(StdBitmapNames, i); }, 5, 0, 3},
      {"stdcursor", [](int32_t i) { return Name(StdCursorNames, i); }, 16, 0, 13},
      {"stdfont", [](int32_t i) { return Name(FontNames, i); }, 8, 0, 5},
      {"stdcolor", [](int32_t i) { return Name(StdColorNames, i); }, 5, 1, 4},
      {"horizontalobjectlayout", [](int32_t i) { return Name(HorizontalAlignNames, i); }, 3, 1, 2},
      {"verticalobjectlayout", [](int32_t i) { return Name(VerticalAlignNames, i); }, 3, 1, 0},
      {"language", [](int32_t i) { return Name(LanguageNames, i); }, 142, 31, 141},
      {"country", [](int32_t i) { return Name(CountryNames, i); }, 241, 0, 240},
      {"threadpriority", [](int32_t i) { return Name(ThreadPriorityNames, i); }, 7, 3, 6},
      {"controltype", [](int32_t i) { return Name(ControlTypeNames, i); }, 25, 2, 24},
      {"captiontype", [](int32_t i) { return Name(CaptionTypeNames, i); }, 4, 0, 3},
      {"modalvalue", [](int32_t i) { return Name(ModalValueNames, i); }, 5, 0, 2},
      {"checkboxstate", [](int32_t i) { return Name(CheckStateNames, i); }, 3, 0, 2},
  };
  for (const Case& c : cases) {
    auto fresh = Enum({{"type", c.type}});
    ASSERT_NE(fresh, nullptr) << c.type;
    EXPECT_EQ(fresh->GetStepCount(), c.count) << c.type;
    EXPECT_EQ(fresh->GetPopupColumns(), 0) << c.type;  // one column of names
    // A value built without attributes starts at index 0 even where the fallback is another index,
    // such as 31 for "language".
    EXPECT_EQ(*fresh->value, 0) << c.type;
    EXPECT_EQ(fresh->defaultIndex, c.fallback) << c.type;
    EXPECT_EQ(fresh->GetText().NarrowData(), c.name(0)) << c.type;  // the table's own literal

    auto v = Enum({{"type", c.type}, {"default", c.name(c.fallback)}, {"value", c.name(c.probe)}});
    EXPECT_EQ(*v->value, c.probe) << c.type;
    EXPECT_EQ(v->FormatValue().NarrowData(), c.name(c.probe)) << c.type;
    // An unknown name selects the fallback rather than leaving the starting index 0.
    auto unknown = Enum({{"type", c.type}, {"value", "no such name"}});
    EXPECT_EQ(*unknown->value, c.fallback) << c.type;

    // Stored as its name, read back; the default is not stored.
    ZDataItem state("state");
    ZDataItemParamAttributes a(state);
    v->SerializeState(kParamStore, a);
    EXPECT_EQ(state.GetAttributeText(ZHashedKey("value"), ZString()), U(c.name(c.probe))) << c.type;
    // Flags of 0 read the state, while kParamStore writes it. The second object takes over the
    // index purely through the stored name.
    fresh->SerializeState(0, a);
    EXPECT_EQ(*fresh->value, c.probe) << c.type;
    ZDataItem empty("state");
    ZDataItemParamAttributes none(empty);
    v->ResetToDefault();
    v->SerializeState(kParamStore, none);
    EXPECT_EQ(empty.Attributes().Count(), 0) << c.type;
    // A missing attribute means the default on reading, so the probe index restored above is
    // replaced. This is the counterpart of not storing the default.
    fresh->SerializeState(0, none);
    EXPECT_EQ(*fresh->value, c.fallback) << c.type;
  }
}

// The rows show that a matching "value" also becomes the default, whatever its letter case: "BLUE"
// gives 4 for both. With "green" and "purple" the default stays 3, but the index goes to the
// fallback 1 of the type, not to 3.
TEST(EnumValues, DefaultAndValueAttributes) {
  struct Case {
    Attrs attributes;
    int32_t index, def;
  } cases[] = {
      {{{"type", "stdcolor"}}, 0, 1},
      {{{"type", "stdcolor"}, {"default", "red"}}, 2, 2},
      {{{"type", "stdcolor"}, {"value", "BLUE"}}, 4, 4},
      // A name that is not in the table never keeps the earlier index.
      {{{"type", "stdcolor"}, {"default", "green"}, {"value", "purple"}}, 1, 3},
      {{{"type", "language"}, {"value", ""}}, 31, 31},
      // Only names match: a number is no name.
      {{{"type", "captiontype"}, {"value", "2"}}, 0, 0},
      {{{"type", "stdcursor"}, {"value", " arrow"}}, 0, 0},
  };
  for (const Case& c : cases) {
    auto v = Enum(c.attributes);
    EXPECT_EQ(*v->value, c.index);
    EXPECT_EQ(v->defaultIndex, c.def);
  }
  auto color = Enum({{"type", "stdcolor"}});
  // The index starts at 0 while the default is 1. The first reset therefore changes something and
  // returns true, and the second finds nothing to do.
  EXPECT_FALSE(color->IsDefault());
  EXPECT_TRUE(color->ResetToDefault());
  EXPECT_EQ(color->GetText(), U("shape"));
  EXPECT_FALSE(color->ResetToDefault());
}

TEST(EnumValues, StepsNudgesAndPositions) {
  auto v = Enum({{"type", "stdbitmap"}, {"value", "exclamation"}});
  v->changed = false;
  // The step from 3 reaches 4, the last of five entries. The index moves and the change is marked
  // although the call returns false.
  EXPECT_FALSE(v->StepBy(1, 0));
  EXPECT_EQ(*v->value, 4);
  EXPECT_TRUE(v->changed);

  struct Nudge {
    int32_t delta, moved;
  } nudges[] = {{1, 1}, {4, 1}, {7, 1}, {8, 2}, {11, 2}, {-3, -1}, {-7, -1}, {0, 0}};
  for (const Nudge& n : nudges) {
    auto w = Enum({{"type", "language"}, {"value", "English"}});
    w->changed = false;
    EXPECT_EQ(w->Nudge(n.delta), n.moved != 0) << n.delta;
    EXPECT_EQ(*w->value, 31 + n.moved) << n.delta;
    EXPECT_TRUE(w->changed) << n.delta;
  }

  struct Position {
    double at;
    int32_t index;
  } positions[] = {{0.2, 0}, {0.25, 1}, {0.4, 2}, {0.6, 2}, {0.8, 4}, {1.0, 4}, {-1, 0}, {7, 4}};
  auto five = Enum({{"type", "modalvalue"}});
  for (const Position& p : positions) {
    five->SetPosition(p.at);
    EXPECT_EQ(*five->value, p.index) << p.at;
    EXPECT_EQ(five->FormatPosition(p.at), ZString(ModalValueNames().Keyword(p.index))) << p.at;
  }
  // The position of each entry must lead back to the same entry, or reading and setting it would
  // drift.
  for (int32_t i = 0; i < 5; ++i) {
    five->SetStep(i);
    const double at = five->GetPosition();
    five->SetPosition(at);
    EXPECT_EQ(*five->value, i);
  }

  auto priority = Enum({{"type", "threadpriority"}, {"value", "normal"}});
  // "normal" is index 3 of 0..6, which lies at 3 / 6. Text that names no entry gives this same
  // position.
  EXPECT_DOUBLE_EQ(priority->GetPosition(), 0.5);
  EXPECT_DOUBLE_EQ(priority->ParsePosition(U("")), 0.5);
  EXPECT_DOUBLE_EQ(priority->ParsePosition(U("Fastest")), 0.5);
  EXPECT_DOUBLE_EQ(priority->ParsePosition(U("critical")), 1.0);
}

TEST(EnumValues, AnIndexSetOutsideTheListIsHeldWhenRead) {
  auto v = Enum({{"type", "stdcursor"}});
  EXPECT_TRUE(v->SetStep(1000));
  EXPECT_EQ(*v->value, 1000);  // stored as given
  EXPECT_EQ(v->GetText(), ZString(StdCursorNames().Keyword(15)));
  EXPECT_EQ(v->GetPosition(), 1.0);
  // The step starts from the held index 15, not from the stored 1000, and so lands on 14.
  EXPECT_TRUE(v->StepBy(-1, 0));
  EXPECT_EQ(*v->value, 14);
  EXPECT_TRUE(v->SetStep(-5));
  EXPECT_EQ(v->GetText(), U("arrow"));
  EXPECT_TRUE(v->IsDefault());
  // Reading holds the index without changing it; Clamp writes the held index back, here 0 for -5.
  v->Clamp();
  EXPECT_EQ(*v->value, 0);
  // The two unnamed cursors read as empty texts and match no name.
  v->SetStep(14);
  EXPECT_EQ(v->GetText(), U(""));
  EXPECT_TRUE(v->ParseDisplayText(U("hollow")));
  EXPECT_EQ(*v->value, 13);
}

}  // namespace
