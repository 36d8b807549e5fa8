/*
 * Drives the shared ZWindows object through its timer, its cross-thread update queue, its style
 * use counts and the settings it loads from GPU.xml. Tests that read the file set up isolated
 * folders and a fake clock, write the file, and only then call AcquireUse, since they expect its
 * values to be in effect once that returns. The settings live in the global g_guiSettings, which
 * outlasts a test, so the GpuSettings tests that change it assign a fresh ZGuiSettings before they
 * end.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "data/data_file.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "gui/window/control_testing.h"
#include "gui/window/style.h"
#include "tests/support/gui_test_bed.h"

namespace {

// Keeps the clock value of each tick rather than a bare count, so a test can check the spacing as
// well as the number.
struct TickCounter : ZEventReceiver {
  std::vector<int64_t> at;
  void OnTick(ZEventArgs24*) { at.push_back(ZNowMs()); }
};

ZString GpuXml() { return ZModuleDataPaths::GetDataPath_File_User("GPU.xml", false); }

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// line runs.
void WriteFile(const ZString& path, const std::string& text) { std::ofstream(path.ToUtf8()) << text; }

std::string ReadFile(const ZString& path) {
  std::ifstream in(path.ToUtf8());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(ZWindows, TheTimerTicksAtOneThousandByFps) {
  struct Case {
    int32_t fps;
    int32_t interval;
  };
  // The interval is 1000 / fps in whole milliseconds: 1000 / 60 gives 16. Zero and negative rates
  // are expected to tick once a second, and 5000, which would divide to 0, is held at 1.
  const Case cases[] = {{40, 25}, {60, 16}, {0, 1000}, {-3, 1000}, {5000, 1}};
  for (const Case& c : cases) {
    kvtest::IsolatedFolders folders;
    ZFakeClock clock(5000);
    std::string xml = "<GPU FPS=\"" + std::to_string(c.fps) + "\"/>";
    WriteFile(GpuXml(), xml);
    ZWindows* w = ZWindows::AcquireUse();
    EXPECT_EQ(w->TimerInterval(), c.interval) << c.fps;
    // Paired with AcquireUse in each round, so that the next case starts from its own file.
    ZWindows::ReleaseUse();
  }

  ZGuiTestBed bed;
  TickCounter ticks;
  bed.windows->Timer().tickEvent.Connect(&ticks, &TickCounter::OnTick);
  int64_t start = ZNowMs();
  bed.RunFor(100);
  // At the default 25 ms the ticks fall at 25, 50, 75 and 100, so one due exactly at the end of
  // the run counts too.
  ASSERT_EQ(ticks.at.size(), 4u);
  for (size_t i = 0; i < ticks.at.size(); ++i) EXPECT_EQ(ticks.at[i] - start, int64_t(25 * (i + 1)));
}

TEST(ZWindows, AWorkersUpdatesRepaintOnceAndADestroyedControlIsNeverTouched) {
  ZGuiTestBed bed;
  ZFlatTestStyle style;
  auto* w = bed.NewWindow("w", {0, 0}, {40, 40});
  auto* meter = new ZControl(w, "meter");
  meter->placement.size = {10, 10};
  meter->placement.position = {5, 5};
  auto* doomed = new ZControl(w, "doomed");
  w->autoSize = false;
  w->SetStyle(&style);
  ZTopLevel::Show(w);  // a window that was never laid out ignores invalidations
  bed.ws->UpdateNativeWindow(w);  // the first paint
  // Forgets the first paint, so the count checked below comes from the queued updates alone.
  style.paints.clear();

  std::thread worker([&] {
    for (int i = 0; i < 50; ++i) {
      bed.windows->QueueCrossThreadUpdate(meter);
      bed.windows->QueueCrossThreadUpdate(doomed);
    }
  });
  worker.join();
  // The 100 calls leave two entries, one for each control, because queuing a control that already
  // waits adds nothing. Joining the worker first makes the number certain.
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 2);
  // Deleting a control must take its entry out of the queue, or the pass below would reach freed
  // memory.
  delete doomed;
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 1);
  bed.windows->ProcessEvents();
  bed.ws->ProcessPendingMessages();
  EXPECT_EQ(style.paints["meter"], 1);
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
  // The style is declared after the bed and so is destroyed before it; the window has to let go of
  // it first.
  w->SetStyle(nullptr);
}

TEST(ZWindows, ProcessEventsWaitsWhileAMessageBoxIsUp) {
  ZGuiTestBed bed;
  auto* w = bed.NewWindow("w");
  bed.windows->QueueCrossThreadUpdate(w);
  g_messageBoxShowing = true;
  bed.windows->ProcessEvents();
  // A pass made while the box is up leaves the entry queued instead of dropping it, so the next
  // pass can still handle it.
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 1);
  g_messageBoxShowing = false;
  bed.windows->ProcessEvents();
  EXPECT_EQ(bed.windows->QueuedUpdateCount(), 0);
}

TEST(ZWindows, StyleUseCounts) {
  struct CountedStyle : ZStyle {
    // Points at a flag outside the object, which can still be read once the style is gone.
    bool* deleted;
    explicit CountedStyle(bool* d) : deleted(d) {}
    ~CountedStyle() override { *deleted = true; }
    ZStyleWindowPainter* GetWindowPainter(ZControl*) override { return nullptr; }
  };
  ZGuiTestBed bed;
  bool deleted = false;
  auto* style = new CountedStyle(&deleted);
  bed.windows->AddStyleUser(style);
  bed.windows->AddStyleUse(style);
  EXPECT_EQ(bed.windows->StyleUseCount(style), 2);
  // The first release takes the count from 2 to 1 and the style stays listed; the second reaches
  // 0, which unlists and deletes it, so the pointer is dead from then on.
  bed.windows->ReleaseStyleUser(style);
  EXPECT_EQ(style->UseCount(), 1);  // the style carries its count
  EXPECT_EQ(bed.windows->StyleList().size(), 1u);
  EXPECT_FALSE(deleted);
  bed.windows->ReleaseStyleUser(style);
  EXPECT_TRUE(bed.windows->StyleList().empty());
  EXPECT_TRUE(deleted);
}

TEST(GpuSettings, RoundTripKeepsUnknownKeysAndDoc) {
  kvtest::IsolatedFolders folders;
  ZFakeClock clock(0);
  g_guiSettings = ZGuiSettings();
  WriteFile(GpuXml(), "<GPU FPS=\"60\" Doc=\"1\" Enable=\"0\" Mystery=\"kept\" TabletMode=\"1\"/>");
  ZWindows* w = ZWindows::AcquireUse();
  EXPECT_EQ(g_guiSettings.fps, 60);
  EXPECT_EQ(g_guiSettings.enable, 0);
  EXPECT_TRUE(g_guiSettings.tabletMode);
  EXPECT_EQ(g_guiSettings.doc, 1);
  EXPECT_EQ(w->TimerInterval(), 16);

  g_guiSettings.fps = 40;  // back to the default: the attribute goes
  g_guiSettings.enable = 1;
  g_guiSettings.tabletMode = false;
  g_guiSettings.sampleMaxMemory = 1234;
  // Saving also applies the new rate: the interval goes from 16 to 25 with no separate call.
  w->SaveGpuSettings();
  EXPECT_EQ(w->TimerInterval(), 25);
  ZDataItem saved;
  LoadDataTreeFromFile(saved, GpuXml());
  EXPECT_FALSE(saved.HasAttribute(ZHashedKey("FPS")));
  EXPECT_FALSE(saved.HasAttribute(ZHashedKey("Enable")));
  EXPECT_FALSE(saved.HasAttribute(ZHashedKey("TabletMode")));
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Mystery"), ZString()), ZString("kept"));
  EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Doc"), ZString()), ZString("1"));
  EXPECT_EQ(saved.GetRequiredAttribute(ZHashedKey("SampleMaxMemory")).AsInt(), 1234);

  // Clears the memory copy, so the 1234 found after loading can only have come from the file.
  g_guiSettings = ZGuiSettings();
  w->LoadGpuSettings();
  EXPECT_EQ(g_guiSettings.sampleMaxMemory, 1234);
  ZWindows::ReleaseUse();
  g_guiSettings = ZGuiSettings();
}

TEST(GpuSettings, MissingFileDefaultsAndAVanishedSampleRootFallsBack) {
  kvtest::IsolatedFolders folders;
  ZFakeClock clock(0);
  g_defaultSampleFolder = ZString::FromUtf8(folders.dir.str());
  ZDataItem empty;
  // A value that is not the default, so reading 40 afterwards proves that a missing attribute
  // resets the field.
  g_guiSettings.fps = 99;
  // With 0 the settings are read from the item, with 1 they are written to it.
  GuiSettings::Exchange(0, empty);
  EXPECT_EQ(g_guiSettings.fps, 40);
  EXPECT_EQ(g_guiSettings.sampleRoot, g_defaultSampleFolder);

  ZDataItem item;
  // This folder is never created, which is what triggers the fallback.
  item.SetAttribute(ZHashedKey("SampleRoot"), ZVariant(ZString::FromUtf8(folders.dir / "gone")));
  GuiSettings::Exchange(0, item);
  EXPECT_EQ(g_guiSettings.sampleRoot, g_defaultSampleFolder);

  // The item still carries SampleRoot from above, so its absence afterwards shows that writing a
  // default removes an existing attribute, not merely that it adds none.
  GuiSettings::Exchange(1, item);  // the default is not written
  EXPECT_FALSE(item.HasAttribute(ZHashedKey("SampleRoot")));
  g_defaultSampleFolder = ZString();
  g_guiSettings = ZGuiSettings();
}

TEST(GpuSettings, ThreadDefaultsFollowTheProcessorCount) {
  // Each expected value is the processor count less two: 4 gives 2 and 12 gives 10.
  EXPECT_EQ(GuiSettings::DefaultParallelLoadingThreads(4), 2);
  EXPECT_EQ(GuiSettings::DefaultParallelLoadingThreads(12), 10);
  EXPECT_EQ(GuiSettings::DefaultRealtimeThreads(6), 4);
  EXPECT_EQ(GuiSettings::DefaultRealtimeThreads(12), 10);
}

}  // namespace
