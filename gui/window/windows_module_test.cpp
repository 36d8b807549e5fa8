/*
 * Checks how modules share ZWindows and what StartGui leaves behind on success, on failure and
 * when the style dialog takes over. The tests run on a headless backend with isolated folders and
 * a fake clock, both set up before the first module because its constructor reads the settings and
 * starts a timer.
 */
#include "gui/window/windows_module.h"

#include <gtest/gtest.h>

#include "gui/window/native_window.h"
#include "gui/window/style.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Reports its deletion through a flag that must outlive it, so a test can tell when the last use
// was released.
struct TestStyle : ZStyle {
  bool* deleted;
  explicit TestStyle(bool* d) : deleted(d) {}
  ~TestStyle() override { *deleted = true; }
  ZStyleWindowPainter* GetWindowPainter(ZControl*) override { return nullptr; }
};

TEST(WindowsModule, ModulesShareOneZWindowsAndTheLastDestroysIt) {
  kvtest::IsolatedFolders folders;
  ZFakeClock clock(0);
  auto* first = new ZWindowsModule();
  auto* second = new ZWindowsModule();
  ZWindows* shared = ZWindows::Get();
  EXPECT_EQ(shared->UseCount(), 2);
  delete first;
  // One use remains, so the pointer must be unchanged.
  EXPECT_EQ(ZWindows::Get(), shared);
  delete second;
  EXPECT_EQ(ZWindows::Get(), nullptr);
}

TEST(WindowsModule, StartGuiTwiceMakesOneRootAndHoldsOneStyleUse) {
  kvtest::IsolatedFolders folders;
  ZFakeClock clock(0);
  bool deleted = false;
  auto* style = new TestStyle(&deleted);
  {
    ZWindowsModule module;
    module.CloseZWindows();  // nothing started: nothing happens
    ASSERT_EQ(module.StartGui(nullptr, style, std::make_unique<ZNativeWindowSystemCore>(
                                                  std::make_unique<ZHeadlessBackend>())),
              &module);
    ZControl* root = module.RootControl();
    ASSERT_NE(root, nullptr);
    // Called without arguments: the system, root and style from the first start are kept.
    EXPECT_EQ(module.StartGui(), &module);
    EXPECT_EQ(module.RootControl(), root);
    // The first start raised the count from 0 to 1; a second use would show as 2 and keep the
    // style alive past the module.
    EXPECT_EQ(ZWindows::Get()->StyleUseCount(style), 1);
    EXPECT_NE(g_nativeWindowSystemSlot.Get(), nullptr);

    auto* w = new ZControl(root, "w");
    ZTopLevel::CreateNativeWindow(w, "w", 0, {10, 10}, {50, 50}, nullptr, 0, 0);
    EXPECT_TRUE(ZWindows::Get()->WindowSystem()->HasNativeWindow(w));
    // Deleted while the module still lives, since its native window belongs to the window system.
    delete w;
  }
  // The module held the only style use and the only ZWindows use, so leaving the block ends both.
  EXPECT_TRUE(deleted);
  EXPECT_EQ(g_nativeWindowSystemSlot.Get(), nullptr);
}

TEST(WindowsModule, AFailedStartIsReportedAndPassesOn) {
  struct ThrowingBackend : ZHeadlessBackend {
    // The exception surfaces when StartGui registers the window class. Thrown while the argument
    // was being built, it would come before StartGui's handler and leave no warning.
    std::vector<ZBackendMonitor> Monitors() override { ZException::Throw("no display"); }
  };
  kvtest::IsolatedFolders folders;
  ZFakeClock clock(0);
  ZRecordingReporter reporter;
  ZSlot<ZGuiReporter>::Override use{g_guiReporterSlot, &reporter};
  ZWindowsModule module;
  EXPECT_THROW(module.StartGui(nullptr, nullptr,
                               std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ThrowingBackend>())),
               ZException);
  ASSERT_EQ(reporter.warnings.size(), 1u);
  EXPECT_EQ(reporter.warnings[0], "Could not initialize the GUI subsystem.\n\nError: no display");
  // The install comes before the root is made, so there is none, and its own handler has already
  // dropped the window system.
  EXPECT_EQ(module.RootControl(), nullptr);
  EXPECT_EQ(ZWindows::Get()->WindowSystem(), nullptr);
}

// A style that did not build, with the dialog asked for: the builder's dialog gets
// this module, with the module's default choice, and the start gives no module.
TEST(WindowsModule, AFailedStyleOpensTheDialogForThisModule) {
  struct Builder : ZStyleBuilder {
    ZWindowsModule* module = nullptr;
    int32_t choice = -1;
    // Only sets the status; -1 is what makes StartGui turn to the dialog.
    void BuildStyle(ZWindowsModule& m, ZDataItem*) override { m.SetStyleStatus(-1); }
    ZStyle* NewStyle() override { return nullptr; }
    void OpenStyleSettingsDialog(ZWindowsModule& m, uint8_t defaultChoice) override {
      module = &m;
      choice = defaultChoice;
    }
  } builder;
  kvtest::IsolatedFolders folders;
  ZFakeClock clock(0);
  ZSlot<ZStyleBuilder>::Override use{g_styleBuilderSlot, &builder};
  // A second module on the same ZWindows, so that a dialog opened for the wrong one would be
  // noticed.
  ZWindowsModule other;
  ZWindowsModule module;
  module.openStyleDialogOnFailure = true;
  // Differs from the default of 1 and from the builder's initial -1, so a 3 can only have come
  // from this module.
  module.styleDialogDefault = 3;
  EXPECT_EQ(module.StartGui(nullptr, nullptr,
                            std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>())),
            nullptr);
  EXPECT_EQ(builder.module, &module);
  EXPECT_EQ(builder.choice, 3);
}

}  // namespace
