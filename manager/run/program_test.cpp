// The real kiverno program, started as a user or another program would, with its
// folders in a temporary folder and the engine and elevation stand-ins it carries
// for tests.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramPath() {
  return std::string(KV_BINARY_DIR) + "/app/main/kiverno_testable";
}

class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    static std::atomic<int> counter{0};
    // Tests run side by side (and other builds too): each gets its own lock name.
    suffix_ = "." + std::to_string(getpid()) + "." + std::to_string(counter++);
    for (const char* sub : {"data", "config", "cache", "tmp", "machine"}) fs::create_directories(dir_ / sub);
  }

  kvtest::EnvList Env(kvtest::EnvList extra = {}) const {
    kvtest::EnvList env = kvtest::HomeEnv(dir_.str(), suffix_);
    // The engine's connection test stays on this machine (nothing listens there).
    env.emplace_back("KIVERNO_WEB_ADDRESS", "https://127.0.0.1:1");
    // No display: a run that goes on to the window ends with 5 instead of showing one.
    env.emplace_back("DISPLAY", "");
    for (const auto& entry : extra) {
      std::erase_if(env, [&](const auto& e) { return e.first == entry.first; });
      env.push_back(entry);
    }
    return env;
  }

  kvtest::ChildResult Run(const std::vector<std::string>& args, kvtest::EnvList extra = {}) {
    return kvtest::RunProgram(ProgramPath(), args, Env(std::move(extra)), dir_ / "out.txt");
  }

  std::string LogFolder() const { return dir_ / "data/Vantrosk/Downloader"; }
  std::string Log(const std::string& name) const { return dir_.Read("data/Vantrosk/Downloader/" + name); }
  bool HasLog(const std::string& name) const { return fs::exists(LogFolder() + "/" + name); }

  kvtest::TempDir dir_;
  std::string suffix_;
};

TEST_F(ProgramTest, HelpPrintsTheUsageAndEndsWith3) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/help"}, {"/silent", "/HELP", "a"}}) {
    kvtest::ChildResult r = Run(args);
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("Usage: {kiverno} [/silent {list_of_plugins}] [/uninstall]\n"
                            "If list_of_plugins is empty, all will be (un)installed \n"),
              std::string::npos)
        << r.output;
    EXPECT_EQ(r.output.find("Plugins to be"), std::string::npos);
    EXPECT_EQ(Log("log.txt").find("Creating"), std::string::npos);
  }
}

// A switch the program does not know (misspelt, or of another program) ends the run as
// "/help" does, naming it: it neither opens the window nor installs anything.
TEST_F(ProgramTest, AnUnknownOptionIsNamedWithTheUsageAndEndsWith3) {
  const std::string record = dir_ / "request.txt";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/bogus"}, {"/silnet", "Ostrix"}, {"/silent", "/silentx", "a"}}) {
    const std::string unknown = args[0] == "/silent" ? args[1] : args[0];
    SCOPED_TRACE(unknown);
    fs::remove(record);
    kvtest::ChildResult r = Run(args, {{"KIVERNO_TEST_ENGINE", record}});
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("Unknown option: " + unknown + "\nUsage: {kiverno} [/silent {list_of_plugins}]"),
              std::string::npos)
        << r.output;
    EXPECT_FALSE(fs::exists(record)) << "the engine was started";
    EXPECT_EQ(Log("log.txt").find("Creating"), std::string::npos);
  }
}

TEST_F(ProgramTest, SilentRunHandsThePluginListToTheEngineAndEndsWithItsCode) {
  struct Case {
    std::vector<std::string> args;
    std::string engineExit;
    std::string request;  // what the engine was handed
    std::string printed;
    int exitCode;
  };
  const Case cases[] = {
      {{"/silent", "a;b", "c"}, "0", "install listed\na\nb\nc\n",
       "\nPlugins to be installed:\n  - a\n  - b\n  - c\n", 0},
      {{"/SILENT", "/uninstall", "x"}, "4", "uninstall listed\nx\n", "\nPlugins to be uninstalled:\n  - x\n", 4},
      {{"/silent"}, "255", "install all\n", "", 255},
      // A failure code whose low byte is 0 must not end as success.
      {{"/silent", "a;;b"}, "256", "install listed\na\n\nb\n", "  - a\n  - \n  - b\n", 1},
  };
  for (const Case& c : cases) {
    const std::string record = dir_ / "request.txt";
    fs::remove(record);
    kvtest::ChildResult r = Run(c.args, {{"KIVERNO_TEST_ENGINE", record}, {"KIVERNO_TEST_ENGINE_EXIT", c.engineExit}});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(dir_.Read("request.txt"), c.request);
    EXPECT_NE(r.output.find(c.printed), std::string::npos) << r.output;
    if (c.printed.empty()) EXPECT_EQ(r.output.find("Plugins to be"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("\nAll finished.\n"), std::string::npos) << r.output;
    const std::string log = Log("log.txt");
    EXPECT_NE(log.find("Argument 1: " + c.args[0] + "\n"), std::string::npos) << log;
    if (c.exitCode != 0)
      EXPECT_NE(log.find("\nClosing Kiverno, error code: " + c.engineExit), std::string::npos) << log;
  }
}

// A display of the test's own: Xlib on Linux tries the abstract socket of ":N" first,
// so a listener there sees every connection a run makes to it; each is closed at once
// (a connection that got no answer would hang Xlib).
class DisplayListener {
 public:
  DisplayListener() {
    for (int n = 4100; n < 4400 && fd_ < 0; ++n) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      std::memcpy(a.sun_path + 1, path.data(), path.size());
      if (bind(fd, reinterpret_cast<sockaddr*>(&a), socklen_t(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0 &&
          listen(fd, 16) == 0) {
        fd_ = fd;
        name_ = ":" + std::to_string(n);
      } else {
        close(fd);
      }
    }
    if (fd_ >= 0) thread_ = std::thread([this] { Serve(); });
  }
  ~DisplayListener() {
    done_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  const std::string& Name() const { return name_; }
  int Connections() const { return connections_; }

 private:
  void Serve() {
    while (!done_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 20) <= 0) continue;
      const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      close(c);
    }
  }
  int fd_ = -1;
  std::string name_;
  std::atomic<bool> done_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// A silent run started from a desktop's terminal has a display named: it shows no window
// and so never connects to it (it opened the clipboard's connection at every start, and a
// display named but gone cost it Xlib's retries).
TEST_F(ProgramTest, RunsWithoutAWindowNeverConnectToTheDisplay) {
  DisplayListener display;
  ASSERT_FALSE(display.Name().empty()) << "no free display number";
  const std::string record = dir_ / "request.txt";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/help"}, {"/silent", "Ostrix"}}) {
    SCOPED_TRACE(args[0]);
    kvtest::ChildResult r = Run(args, {{"DISPLAY", display.Name()}, {"KIVERNO_TEST_ENGINE", record}});
    EXPECT_EQ(r.exitCode, args[0] == "/help" ? 3 : 0) << r.output;
    EXPECT_EQ(display.Connections(), 0);
  }
}

// Nor does it map the window system's libraries or the codecs': they come with the
// program's modules, opened for the first window and the first picture or sound.
TEST_F(ProgramTest, ASilentRunMapsNoneOfTheWindowSystemsLibraries) {
  DisplayListener display;
  ASSERT_FALSE(display.Name().empty()) << "no free display number";
  const std::string record = dir_ / "request.txt";
  kvtest::ProgramChild run(ProgramPath(), {"/silent", "Ostrix"},
                           Env({{"DISPLAY", display.Name()},
                                {"KIVERNO_TEST_ENGINE", record},
                                {"KIVERNO_TEST_ENGINE_HOLD", dir_ / "release"}}),
                           dir_ / "run.txt");
  for (int i = 0; i < 2000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(record));
  std::ifstream maps("/proc/" + std::to_string(run.Pid()) + "/maps");
  std::string line;
  int lines = 0;
  for (; std::getline(maps, line); ++lines) {
    for (const char* library : {"/libX11.so", "/libGLX.so", "/libOpenGL.so", "/libGLEW.so", "/libGLU.so", "/kiverno-x11.so",
                                "/libjpeg.so", "/libtiff.so", "/libgif.so", "/libmad.so", "/libFLAC.so",
                                "/kiverno-codecs.so"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
  }
  EXPECT_GT(lines, 0);
  dir_.Write("release", "");
  EXPECT_EQ(run.Wait().exitCode, 0);
}

// The codecs the program reaches through its module decode as they do linked in; a copy
// of the program whose folder lacks the module refuses each file, naming the reason.
TEST_F(ProgramTest, TheCodecsModuleDecodesOnFirstUseAndItsAbsenceIsNamed) {
  const std::string corpus = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/";
  const struct {
    const char* file;
    const char* decoded;
  } files[] = {
      {"image_jpeg/rgb.jpg", "16x8"},          {"image_gif/global.gif", "8x8"},
      {"image_tiff/grey_lzw.tif", "5x3"},      {"flac/s16_2ch.flac", "44 frames"},
      {"mp3/sine_mono.mp3", "3456 frames"},
  };
  std::string list;
  for (const auto& f : files) list += (list.empty() ? "" : ":") + corpus + f.file;
  fs::create_directories(dir_ / "bin");
  const std::string copy = dir_ / "bin/kiverno_testable";
  fs::copy_file(ProgramPath(), copy);
  for (const std::string& program : {ProgramPath(), copy}) {
    SCOPED_TRACE(program);
    kvtest::ChildResult r = kvtest::RunProgram(program, {}, Env({{"KIVERNO_TEST_DECODE", list}}), dir_ / "out.txt");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    for (const auto& f : files) {
      const std::string expected = program == copy ? "The image and sound codecs did not load: " + dir_.str() +
                                                         "/bin/kiverno-codecs.so: No such file or directory"
                                                   : corpus + f.file + ": " + f.decoded + "\n";
      EXPECT_NE(r.output.find(expected), std::string::npos) << f.file << "\n" << r.output;
      EXPECT_NE(r.output.find(corpus + f.file + ": "), std::string::npos) << r.output;
    }
  }
}

TEST_F(ProgramTest, SecondInstanceEndsWith1AndLeavesTheFirstRunsLogAlone) {
  const std::string record = dir_ / "request.txt";
  const std::string release = dir_ / "release";
  kvtest::ProgramChild first(ProgramPath(), {"/silent"},
                             Env({{"KIVERNO_TEST_ENGINE", record}, {"KIVERNO_TEST_ENGINE_HOLD", release}}),
                             dir_ / "first.txt");
  // The engine has its request once the first run is past its log and its lock.
  for (int i = 0; i < 2000 && !fs::exists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(record));
  const std::string firstLog = Log("log.txt");
  ASSERT_NE(firstLog.find("Creating"), std::string::npos) << firstLog;

  for (const char* marker : {"one", "two"}) {
    kvtest::ChildResult second = Run({"/silent", marker});
    EXPECT_EQ(second.exitCode, 1) << second.output;
    EXPECT_NE(second.output.find("Another instance of Kiverno is already running!\n"), std::string::npos)
        << second.output;
  }
  const std::string secondLog = Log("log.secondinstance.txt");
  EXPECT_NE(secondLog.find("Another instance of Kiverno is already running! Exiting, error code: 1"),
            std::string::npos)
      << secondLog;
  EXPECT_NE(secondLog.find("Argument 2: two\n"), std::string::npos);
  EXPECT_EQ(secondLog.find("Argument 2: one\n"), std::string::npos) << "only the last refused start";
  EXPECT_EQ(Log("log.txt"), firstLog);
  EXPECT_FALSE(HasLog("log.1.txt"));

  dir_.Write("release", "");
  kvtest::ChildResult r = first.Wait();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The lock went with the first run: the next start is a first instance.
  EXPECT_EQ(Run({"/help"}).exitCode, 3);
  EXPECT_TRUE(HasLog("log.1.txt"));
}

TEST_F(ProgramTest, FiveRunsKeepTheLastFourLogs) {
  for (int run = 1; run <= 5; ++run) {
    ASSERT_EQ(Run({"/help", "run" + std::to_string(run)}).exitCode, 3);
    if (run == 1) EXPECT_FALSE(HasLog("log.1.txt"));
    if (run == 2) EXPECT_NE(Log("log.1.txt").find("run1"), std::string::npos);
  }
  const char* names[] = {"log.txt", "log.1.txt", "log.2.txt", "log.3.txt"};
  for (int i = 0; i < 4; ++i)
    EXPECT_NE(Log(names[i]).find("Argument 2: run" + std::to_string(5 - i) + "\n"), std::string::npos) << names[i];
  EXPECT_FALSE(HasLog("log.4.txt"));
  std::string all;
  for (const char* n : names) all += Log(n);
  EXPECT_EQ(all.find("Argument 2: run1\n"), std::string::npos);
}

TEST_F(ProgramTest, TheLogNeverFollowsALink) {
  fs::create_directories(LogFolder());
  dir_.Write("outside.txt", "keep");
  fs::create_symlink(dir_ / "outside.txt", LogFolder() + "/log.txt");
  fs::create_symlink(dir_ / "created-through-link.txt", LogFolder() + "/log.secondinstance.txt");
  ASSERT_EQ(Run({"/help"}).exitCode, 3);
  EXPECT_EQ(dir_.Read("outside.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(LogFolder() + "/log.txt"));
  EXPECT_NE(Log("log.txt").find("Argument 1: /help"), std::string::npos);
  EXPECT_TRUE(fs::is_symlink(LogFolder() + "/log.1.txt")) << "the old log's link moves as it is";
  EXPECT_FALSE(fs::exists(dir_ / "created-through-link.txt"));
}

TEST_F(ProgramTest, NoProgressFor30MinutesStopsTheEngineSavesAndEndsWith1) {
  fs::create_directories(LogFolder());
  const std::string settings = "<Settings   GPUEnabled=\"0\"   />";
  dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml", settings);
  kvtest::ChildResult r = Run({"/silent", "p"}, {{"KIVERNO_TEST_ENGINE", dir_ / "request.txt"},
                                                 {"KIVERNO_TEST_ENGINE_STALL", "1"},
                                                 {"KIVERNO_TEST_FAKE_CLOCK", "1"}});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  const std::string log = Log("log.txt");
  EXPECT_NE(log.find("Log start, GPU enabled: 0\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nNo progress for 30 minutes, closing Kiverno, error code: 1"), std::string::npos) << log;
  const std::string saved = Log("SettingsPackage.xml");
  EXPECT_NE(saved, settings) << "saved again at the end";
  EXPECT_NE(saved.find("GPUEnabled=\"0\""), std::string::npos) << saved;
}

TEST_F(ProgramTest, StoreClientStartRelaunchesElevatedAndPassesTheCodeThrough) {
  const std::string record = dir_ / "elevated.txt";
  // A plain silent run is not relaunched: it installs from a real server here.
  fs::create_directories(dir_ / "server");
  kvtest::HttpsServer server(dir_ / "server");
  dir_.Write("catalogue.txt", "plugin Ostrix\nbinaries 18.01.00\n");
  ASSERT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "catalogue", dir_ / "catalogue.txt",
                                dir_ / "server", "--server", server.BaseUrl()}),
            0);
  // The plug-in folders inside the test's folder, also when the tests run as root.
  dir_.Write("data/Vantrosk/Downloader/SettingsPackage.xml",
             "<Settings VST64PluginsPath=\"" + (dir_ / "vst") + "\" VST3CustomPath=\"" + (dir_ / "vst3") +
                 "\" CLAPCustomPath=\"" + (dir_ / "clap") + "\"/>");
  struct Case {
    std::vector<std::string> args;
    std::string elevated;  // this process already counts as elevated
    std::string childExit;
    bool relaunched;
    int exitCode;
  };
  const Case cases[] = {
      {{"/rorizar", "a b"}, "0", "7", true, 7},
      {{"/RORIZAR"}, "0", "255", true, 255},
      {{"/rorizar", "/elevated"}, "0", "7", false, 5},  // the copy itself runs on
      {{"/rorizar"}, "1", "7", false, 5},
      {{"/rorizar"}, "0", "-1", true, 5},  // refused: the run goes on here
      {{"/silent"}, "0", "7", false, 0},  // the engine's own run, which installs
  };
  for (const Case& c : cases) {
    fs::remove(record);
    kvtest::ChildResult r = Run(c.args, {{"KIVERNO_TEST_ELEVATOR", record},
                                         {"KIVERNO_TEST_ELEVATED", c.elevated},
                                         {"KIVERNO_TEST_ELEVATOR_EXIT", c.childExit},
                                         {"KIVERNO_WEB_ADDRESS", server.BaseUrl()},
                                         {"KIVERNO_CA_BUNDLE", server.CaFile()}});
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << r.output;
    EXPECT_EQ(fs::exists(record), c.relaunched) << c.args[0];
    if (c.args[0] == "/silent") {
      EXPECT_TRUE(fs::exists(dir_ / "vst3/Ostrix.vst3")) << r.output;
    }
    if (c.relaunched) {
      std::string expected = ProgramPath() + "\n";
      for (const std::string& a : c.args) expected += a + "\n";
      EXPECT_EQ(dir_.Read("elevated.txt"), expected + "/elevated\n");
    }
    if (c.relaunched && c.exitCode != 5) {  // the waiting process of a relaunch
      EXPECT_EQ(r.output, "") << "a store client's start prints nothing";
      EXPECT_FALSE(HasLog("log.txt")) << "the waiting process logs nothing";
    }
  }
}

}  // namespace
