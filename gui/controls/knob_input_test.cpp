// A knob laid out by its window under the flat test look (the look the other
// libraries' window tests use) takes the drag on its dial, the wheel and the keys.
#include <gtest/gtest.h>

#include <string>

#include "gui/controls/value_controls.h"
#include "gui/controls/value_testing.h"

namespace {

struct FlatKnob : ::testing::Test {
  ZGuiTestBed bed;
  ZFlatTestStyle style;
  ZValueControlsScope keys;
  ZIntParamValue gain{5, 0, 100};  // 100 steps: 10 units a step, a pixel of drag is 4
  ZRecordingWindow* w = nullptr;
  ZKnob* knob = nullptr;
  ZChangeCounter changes;
  FlatKnob() {
    w = bed.NewWindow("w", {100, 100}, {300, 200});
    w->SetStyle(&style);
    ZContentRef label;
    ZContentRef::FromText(label, ZString("Gain"), 24);
    knob = CreateKnob(w, label, ZString("gain"), &gain, false);
    knob->changeEvent.Connect(&changes, &ZChangeCounter::OnChange);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    bed.DrainPending();
  }
  ~FlatKnob() override {
    if (w) bed.Delete(w);
  }
  // A record at a point of the knob, from its top-left corner.
  void At(int32_t message, ZPoint p, uint8_t modifiers) {
    ZInputRecord r{message, "w/gain", p, modifiers};
    r.fromCorner = true;
    bed.Inject({r});
  }
  ZPoint Dial() const { return {style.knobImageSize / 2, knob->placement.size.y / 2}; }
  void Key(int32_t key, uint8_t modifiers = 0) {
    bed.Inject(
        {{zmsg::kKeyDown, "w/gain", {}, modifiers, key}, {zmsg::kKeyUp, "w/gain", {}, modifiers, key}});
  }
};

TEST_F(FlatKnob, TheLayoutGivesTheDialAndItsTextsRoom) {
  // A 24 pixel dial with 60 x 28 of text to its right.
  EXPECT_GE(knob->placement.size.x, 84);
  EXPECT_GE(knob->placement.size.y, 28);
  // The texts sit right of the dial: a press there is no drag.
  EXPECT_GE(knob->placement.clientRect.left, 24);
}

TEST_F(FlatKnob, ADragOnTheDialStepsAndEscRestoresThePressValue) {
  const ZPoint d = Dial();
  At(zmsg::kLeftDown, d, zinput::kLeftButton);
  EXPECT_TRUE(knob->IsDragging());
  At(zmsg::kMouseMove, {d.x, d.y - 5}, zinput::kLeftButton);  // 20 units: two steps up
  EXPECT_EQ(*gain.value, 7);
  At(zmsg::kMouseMove, {d.x, d.y + 10}, zinput::kLeftButton);  // from the warped-back pointer: four down
  EXPECT_EQ(*gain.value, 3);
  Key(27);
  EXPECT_EQ(*gain.value, 5);
  At(zmsg::kLeftUp, d, 0);
  EXPECT_FALSE(knob->IsDragging());
  EXPECT_EQ(changes.count, 3);
}

TEST_F(FlatKnob, TheWheelAndTheKeysStepTheValue) {
  InjectWheel(bed, knob, 120);
  EXPECT_EQ(*gain.value, 9);
  InjectWheel(bed, knob, -240);
  EXPECT_EQ(*gain.value, 1);
  knob->SetFocus();
  const struct {
    int32_t key;
    uint8_t modifiers;
    int32_t value;
  } cases[] = {{38, 0, 11}, {38, zinput::kCtrl, 12}, {40, zinput::kCtrl, 11}, {35, 0, 100}, {36, 0, 0}};
  for (const auto& c : cases) {
    Key(c.key, c.modifiers);
    EXPECT_EQ(*gain.value, c.value) << c.key << " " << int(c.modifiers);
  }
}

}  // namespace

namespace {

int g_valuesDeleted = 0;
struct CountedValue : ZIntParamValue {
  CountedValue() : ZIntParamValue(7, 0, 10) {}
  ~CountedValue() override { ++g_valuesDeleted; }
};

// The control holds its value through its binding, recorded as "PARA": the
// binding's handle owns the value when the control does.
TEST_F(FlatKnob, TheValueIsHeldByTheControlsBinding) {
  g_valuesDeleted = 0;
  ZOwnerHook* first = knob->Binding(false);
  ASSERT_NE(first, nullptr);
  ZHashSet::Slot* slot = knob->cacheSlots.Find(ZOwnerHook::kBindingKey);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->value.AsObject(), first);
  EXPECT_EQ(first->handle.AsObject(), &gain);
  EXPECT_FALSE(first->handle.owned);
  EXPECT_EQ(knob->Value(), &gain);

  knob->SetValue(new CountedValue, true);
  ZOwnerHook* second = knob->Binding(false);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(knob->cacheSlots.Find(ZOwnerHook::kBindingKey)->value.AsObject(), second);
  EXPECT_TRUE(second->handle.owned);
  EXPECT_NE(knob->options & ZValueControl::kOwnsValue, 0);
  // The control's text follows the bound value through the refresh the binding asks for.
  knob->Value()->SetPosition(1.0);
  knob->UpdateValueAndNotify(true, false, true);
  EXPECT_EQ(knob->GetContentRef()->GetText().ToUtf8(), knob->Value()->GetDisplayText().ToUtf8());

  knob->SetValue(nullptr, false);  // the owned value goes with its binding
  EXPECT_EQ(g_valuesDeleted, 1);
  EXPECT_EQ(knob->Binding(false), nullptr);
  EXPECT_EQ(knob->cacheSlots.Find(ZOwnerHook::kBindingKey), nullptr);
  EXPECT_EQ(knob->options & ZValueControl::kOwnsValue, 0);
  knob->SetValue(new CountedValue, true);
  bed.Delete(w);
  w = nullptr;
  EXPECT_EQ(g_valuesDeleted, 2);
}

}  // namespace
