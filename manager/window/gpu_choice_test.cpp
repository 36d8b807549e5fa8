// The GPU switch across starts: the program's window factory puts the manager's own
// choice ("GPUEnabled") into the live value that picks every window's drawer, and the
// value "GPU.xml" held at the start goes back into that file. Whole runs of the
// manager with the program's factory, on the headless backend.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/questions.h"
#include "core/lock.h"
#include "graphics/core/font_testing.h"
#include "gui/window/control_testing.h"
#include "gui/controls/static_controls.h"
#include "gui/content/content.h"
#include "gui/window/gui_settings.h"
#include "tests/support/gui_test_bed.h"
#include "io/http.h"
#include "manager/run/engine.h"
#include "manager/run/manager_application.h"
#include "manager/run/manager_window.h"
#include "manager/window/manager_window.h"
#include "manager/window/window_testing.h"
#include "tests/support/https_server.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(GpuChoice, TheManagersChoiceDecidesTheDrawerAndGpuXmlKeepsItsOwnValue) {
  kvtest::TempDir files;
  kvtest::HttpsServer server(files / "files");
  ASSERT_TRUE(kvtest::WriteCatalogue("plugin Ostrix\nbinaries 18.01.00\n", files / "files", server.BaseUrl()));
  ZGuiTestBed bed;
  ZManagerWindowFactory* before = g_managerWindowSlot.Get();
  RegisterManagerWindow();
  struct Row {
    int32_t gpuXml;  // what "GPU.xml" held at the start
    int32_t chosen;  // "GPUEnabled" of the package settings
  } rows[] = {{1, 0}, {0, 1}, {0, 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.gpuXml) + " " + std::to_string(row.chosen));
    const std::string user = bed.folders.dir / "data/Vantrosk/Downloader";
    fs::remove_all(user);
    bed.folders.dir.Write("data/Vantrosk/Downloader/SettingsPackage.xml",
                          "<Settings TourVersion=\"1\" GPUEnabled=\"" + std::to_string(row.chosen) + "\"/>");
    bed.folders.dir.Write("data/Vantrosk/Downloader/Settings.xml",
                          "<KivernoAddonsSettings " + kvtest::ServerSettings(server) + "/>");
    g_guiSettings.enable = row.gpuXml;
    bed.Script({ZScriptStep::CloseBox()});
    int32_t live = -1;
    auto step = bed.backend->onIdle;
    bed.backend->onIdle = [&, step] {
      if (live < 0)
        for (ZControl* w : bed.windows->WindowList())
          if (w->isOpen && w->Id() == ZString("Kiverno")) live = g_guiSettings.enable;
      step();
    };
    ZScriptedQuestions questions;
    ZSlot<ZQuestions>::Override answer(g_questionsSlot, &questions);
    kvtest::RunEngine engine;
    ManagerApplication app;
    app.SetInstanceSuffix(".gpu." + std::to_string(getpid()));
    app.UseEngine(&engine);
    app.Context().cloudLaunch = true;  // keeps the console out of the test's output
    app.Arguments().Add(ZString("kiverno"));
    EXPECT_EQ(app.Run(), 0);
    bed.backend->onIdle = nullptr;
    // Off by the manager's choice, the window draws on the CPU. (On, the headless backend
    // has no GL and falls back to the CPU by itself.)
    if (row.chosen == 0) EXPECT_EQ(live, 0) << "the window was drawn by the manager's choice";
    const std::string gpu = bed.folders.dir.Read(
        fs::relative(GuiSettings::FilePath().ToUtf8(), bed.folders.dir.str()).string());
    EXPECT_EQ(gpu.find("Enable=\"0\"") != std::string::npos, row.gpuXml == 0) << gpu;
  }
  g_managerWindowSlot.Set(before);
  g_guiSettings.enable = 0;
  SetHttpCaBundle(ZString());
}

// A second start with a display says so in a box of its own, not only on the console,
// in the program's style: no window of this process owns the box to lend it one, and
// unstyled it was a small black square.
TEST(SecondStart, WithADisplayTheNoticeIsABox) {
  ZGuiTestBed bed;
  ZTestFonts fonts(bed.folders.dir / "fonts");
  // The program's style, as the window system's start lists it.
  auto* style = new ZFlatTestStyle();
  bed.windows->AddStyleUser(style);
  ZManagerWindowFactory* before = g_managerWindowSlot.Get();
  RegisterManagerWindow();
  // The first instance: its lock held.
  const std::string suffix = ".second." + std::to_string(getpid());
  const std::string name = std::string(ManagerApplication::kInstanceName) + suffix;
  const int held = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(held, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  ASSERT_EQ(::bind(held, reinterpret_cast<const sockaddr*>(&address),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
            0);
  const std::string line = "Another instance of Kiverno is already running!";
  bool boxShown = false;
  ZStyle* boxStyle = nullptr;
  ZPoint boxSize{0, 0};
  int64_t painted = 0;
  bed.Script({ZScriptStep::Wait(100), ZScriptStep::CloseBox()});
  auto step = bed.backend->onIdle;
  bed.backend->onIdle = [&, step] {
    for (ZControl* w : bed.windows->WindowList())
      if (w->isOpen && ZGuiTestBed::FindByCaption(w, ZString::FromUtf8(line.c_str())) != nullptr) {
        boxShown = true;
        boxStyle = w->Style();
        boxSize = w->placement.size;
        const ZBitmap& screen = bed.backend->Screen(bed.H(w));
        painted = 0;
        for (int32_t y = 0; y < screen.Height(); ++y)
          for (int32_t x = 0; x < screen.Width(); ++x) painted += (screen.ColorAt(x, y).value & 0xFFFFFF) != 0;
      }
    step();
  };
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answer(g_questionsSlot, &questions);
  kvtest::RunEngine engine;
  ManagerApplication app;
  app.SetInstanceSuffix(suffix);
  app.UseEngine(&engine);
  app.Context().cloudLaunch = true;  // keeps the console out of the test's output
  app.Arguments().Add(ZString("kiverno"));
  EXPECT_EQ(app.Run(), 1);
  bed.backend->onIdle = nullptr;
  ::close(held);
  g_managerWindowSlot.Set(before);
  EXPECT_TRUE(boxShown);
  EXPECT_EQ(boxStyle, style);
  // The line and its button: wider and taller than a bare frame.
  EXPECT_GT(boxSize.x, 250);
  EXPECT_GT(boxSize.y, 60);
  EXPECT_GT(painted, boxSize.x * boxSize.y / 2) << "pixels painted";
  EXPECT_TRUE(questions.asked.empty()) << questions.asked[0];
  bed.windows->ReleaseStyleUser(style);
}

}  // namespace
