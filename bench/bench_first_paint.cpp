// The real program's first paint on an X display of its own (Xvfb) against a small Tk
// program (`wish`: a label and a button): from the start of the process to its first
// window painted, "GPU acceleration" on. Ours counts as painted when a window of it
// carries "_KV_PAINTED" (the first is the notice it shows while it connects); its main
// window "Kiverno" painted is timed too. Wish renames its window once `tkwait
// visibility` and its idle redraws are done. Both are found by the same listing of the
// display's windows, polled alike. The sides take turns, each round in the other order;
// a first round of each is not counted (the font caches, the page cache). A third side
// keeps the OpenGL drawer on the software renderer (KV_GL_SOFTWARE=1), the driver
// loaded. Closing each program is outside the clock. Prints min and median of each and
// wish's time over ours (above 0.5 meets the goal), with the libraries mapped and the
// memory resident at the first paint.
//
//   bench_first_paint [--kv_rounds=N]      (default 11)
//   KV_BENCH_PROGRAM=OTHER/kiverno_testable bench_first_paint    (another build's program)
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_program.h"
#include "bench/own_display.h"
#include "bench/own_folders.h"
#include "manager/engine/self_update.h"
#include "tests/support/https_server.h"
#include "tests/support/program_child.h"
#include "tests/support/temp_dir.h"

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

using kvbench::kBin;
using kvbench::Since;
using kvbench::kProgram;

long Cardinal(Display* d, Window w, Atom property) {
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(d, w, property, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) == Success &&
      data) {
    if (n == 1) value = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return value;
}

// A top-level window of that title (any title when null) and, where `painted` is given,
// with that count at 1 or more.
bool Shown(Display* d, const char* title, Atom painted) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (!XQueryTree(d, root, &root, &parent, &children, &n)) return false;
  bool found = false;
  for (unsigned int i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      found = (!title || std::strcmp(name, title) == 0) && (painted == 0 || Cardinal(d, children[i], painted) >= 1);
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

bool WaitShown(Display* d, const char* title, Atom painted, double timeoutS) {
  const auto start = std::chrono::steady_clock::now();
  while (!Shown(d, title, painted)) {
    if (Since(start) > timeoutS) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return true;
}

struct Look {
  size_t libraries = 0;  // shared objects mapped
  long residentKiB = 0;
  bool glDriver = false;  // a DRI driver or LLVM among them
};

Look LookAt(pid_t pid) {
  Look look;
  std::set<std::string> files;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  for (std::string line; std::getline(maps, line);) {
    const size_t path = line.find('/');
    if (path == std::string::npos || line.find(".so", path) == std::string::npos) continue;
    files.insert(line.substr(path));
    if (line.find("_dri.so", path) != std::string::npos || line.find("libLLVM", path) != std::string::npos)
      look.glDriver = true;
  }
  look.libraries = files.size();
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) look.residentKiB = std::atol(line.c_str() + 6);
  return look;
}

struct Side {
  const char* name;
  std::vector<double> times;
  std::vector<double> mainTimes;  // ours: the main window painted
  Look look;
};

double Min(std::vector<double> v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 11;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--kv_rounds=", 12) == 0) rounds = std::max(1, std::atoi(argv[i] + 12));
  kvbench::OwnFolders folders;
  kvbench::OwnDisplay display;
  if (display.name.empty()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  if (!kvtest::HaveProgram("wish")) {
    std::fprintf(stderr, "no wish (Debian's tk)\n");
    return 1;
  }
  kvtest::TempDir dir;
  fs::create_directories(dir / "server");
  kvtest::HttpsServer server(dir / "server");
  if (kvtest::RunProgram({kBin + "/tools/kvtool", "catalogue", std::string(KV_SOURCE_DIR) + "/tools/demo/catalogue.txt",
                          dir / "server", "--server", server.BaseUrl()}) != 0) {
    std::fprintf(stderr, "kvtool catalogue failed\n");
    return 1;
  }
  dir.Write("server/KIVERNODATABASE.xml",
            std::string("<kiverno><kiverno_installers name=\"AVAILABLE_VERSIONS_PC\"><kiverno version=\"") +
                kManagerVersion + "\" setupname=\"Kiverno_setup.exe\"/></kiverno_installers></kiverno>");
  // One HOME for both sides and every round: the same font caches serve them alike.
  const std::string home = dir / "home";
  kvtest::EnvList env = kvtest::HomeEnv(home, ".paint." + std::to_string(getpid()));
  dir.Write("home/data/Vantrosk/Downloader/SettingsPackage.xml",
            "<KivernoPackagesSettings GPUEnabled=\"1\" VST64PluginsPath=\"" + home + "/.vst\" VST3CustomPath=\"" +
                home + "/.vst3\" CLAPCustomPath=\"" + home + "/.clap\"/>");
  env.emplace_back("DISPLAY", display.name);
  kvtest::EnvList kvEnv = env;
  kvEnv.emplace_back("KIVERNO_WEB_ADDRESS", server.BaseUrl());
  kvEnv.emplace_back("KIVERNO_CA_BUNDLE", server.CaFile());
  kvtest::EnvList glEnv = kvEnv;
  glEnv.emplace_back("KV_GL_SOFTWARE", "1");
  const std::string script = dir / "hello.tcl";
  dir.Write("hello.tcl",
            "wm title . Hello\n"
            "label .l -text \"Hello from Tk\"\n"
            "button .b -text Close -command exit\n"
            "pack .l .b -padx 20 -pady 10\n"
            "tkwait visibility .\n"
            "update idletasks\n"
            "wm title . Painted\n");
  setenv("DISPLAY", display.name.c_str(), 1);  // kvtool's
  // Windows come and go between the listing and the look at them.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  // Xvfb names its display when it listens; a loaded machine may still refuse the first try.
  Display* d = nullptr;
  for (int i = 0; i < 100 && !(d = XOpenDisplay(display.name.c_str())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!d) {
    std::fprintf(stderr, "cannot open the display\n");
    return 1;
  }
  const Atom painted = XInternAtom(d, "_KV_PAINTED", False);

  // One start to the first paint; false when it did not paint.
  const auto kiverno = [&](const kvtest::EnvList& e, Side& side, bool count) {
    const auto start = std::chrono::steady_clock::now();
    kvtest::ProgramChild child(kProgram, {}, e, dir / "kiverno_out.txt");
    if (!WaitShown(d, nullptr, painted, 60)) return false;
    const double t = Since(start);
    const Look look = LookAt(child.Pid());
    if (!WaitShown(d, "Kiverno", painted, 60)) return false;
    const double main = Since(start);
    kvtest::RunProgram({kBin + "/tools/kvtool", "xshot", "--title", "Kiverno", "--close", "--timeout", "20",
                        dir / "shot.png"});
    child.Wait();
    if (count) {
      side.times.push_back(t);
      side.mainTimes.push_back(main);
      side.look = look;
    }
    return true;
  };
  const auto wish = [&](Side& side, bool count) {
    const auto start = std::chrono::steady_clock::now();
    kvtest::ProgramChild child("/usr/bin/wish", {script}, env, dir / "wish_out.txt");
    if (!WaitShown(d, "Painted", 0, 60)) return false;
    const double t = Since(start);
    const Look look = LookAt(child.Pid());
    kill(child.Pid(), SIGTERM);
    child.Wait();
    if (count) {
      side.times.push_back(t);
      side.look = look;
    }
    return true;
  };
  Side ours{"kiverno"}, peer{"wish"}, kept{"kiverno, GL kept"};
  const auto run = [&](int which, bool count) {
    switch (which) {
      case 0: return kiverno(kvEnv, ours, count);
      case 1: return wish(peer, count);
      default: return kiverno(glEnv, kept, count);
    }
  };
  for (int which = 0; which < 3; ++which)
    if (!run(which, false)) {
      std::fprintf(stderr, "%s did not paint\n", which == 1 ? "wish" : "kiverno");
      return 1;
    }
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 3; ++k) {
      const int which = r % 2 ? 2 - k : k;
      if (!run(which, true)) {
        std::fprintf(stderr, "round %d: %s did not paint\n", r, which == 1 ? "wish" : "kiverno");
        return 1;
      }
    }
  XCloseDisplay(d);
  for (const Side* s : {&ours, &kept, &peer})
    std::printf("first paint, %s: %.1f ms min, %.1f ms median of %zu; %zu libraries mapped, %ld MB resident, GL "
                "driver %s\n",
                s->name, 1000 * Min(s->times), 1000 * Median(s->times), s->times.size(), s->look.libraries,
                s->look.residentKiB / 1024, s->look.glDriver ? "loaded" : "not loaded");
  for (const Side* s : {&ours, &kept})
    std::printf("main window painted, %s: %.1f ms min, %.1f ms median\n", s->name, 1000 * Min(s->mainTimes),
                1000 * Median(s->mainTimes));
  for (const Side* s : {&ours, &kept}) {
    std::printf("wish / %s = %.2f (min) %.2f (median), goal 0.5\n", s->name, Min(peer.times) / Min(s->times),
                Median(peer.times) / Median(s->times));
    std::printf("wish / %s's main window = %.2f (min) %.2f (median)\n", s->name, Min(peer.times) / Min(s->mainTimes),
                Median(peer.times) / Median(s->mainTimes));
  }
  return 0;
}
