#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/controls/value_controls.h"
#include "tests/support/gui_test_bed.h"

namespace {

// A worker sets contents while the GUI thread rebuilds the value text: every swap
// is under the content lock, so neither side ever sees a half-replaced reference.
TEST(ValueControlStress, ValueTextUpdatesMeetContentFromAnotherThread) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w", {0, 0}, {64, 64});
  ZIntParamValue v(0, 0, 1000);
  auto* button = new ZValueButton(w, "vb", &v, false);
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    ZContentRef text;
    ZContentRef::FromText(text, ZString("from the worker"), 24);
    while (!stop.load()) button->SetContent(text);
  });
  for (int round = 0; round < 20000; ++round) {
    *v.value = round % 1000;
    button->Actualise();
    ZContentRef shown = button->GetPaintContent(nullptr, {0, 0});
    ASSERT_NE(shown.Get(), nullptr);
  }
  stop = true;
  worker.join();
  bed.windows->ProcessEvents();
  button->Actualise();
  EXPECT_EQ(button->GetPaintContent(nullptr, {0, 0}).GetText().ToUtf8(), "999");
}

}  // namespace
