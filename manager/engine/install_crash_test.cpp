// An installation killed at random moments: a child process installs a package over
// the other version of it and is killed with SIGKILL. Every installed file must then be
// one version whole, the uninstall definition and the package settings must be whole,
// and settings that call the new version installed must find it on disk; the next run's
// recovery leaves the one version the settings name, whole and alone; then the
// installation runs again to its end and leaves the new version and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/data_item.h"
#include "data/data_file.h"
#include "io/hash_stream.h"
#include "manager/engine/components.h"
#include "manager/engine/engine_testing.h"
#include "manager/engine/package_engine.h"
#include "manager/packages/manager_model.h"
#include "manager/packages/package.h"
#include "tests/support/crash_harness.h"
#include "tests/support/program_child.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

namespace fs = std::filesystem;
using kv::engine_internal::EngineFolders;


constexpr int kFiles = 4;
const char* const kTargets[] = {"t/vst", "t/vst3"};
const char kMovedVst3[] = "t/vst3-moved";

std::string InstalledName(int i, const char* target) {
  return "Plug" + std::to_string(i) + (std::string(target) == "t/vst" ? ".so" : ".vst3");
}

// One version of the package: its file, version text and the bytes of every file.
struct Version {
  std::string file;
  std::string version;
  std::string md5;
  int64_t size = 0;
  std::vector<std::string> bytes;
};

class InstallCrash : public testing::Test {
 protected:
  InstallCrash() {
    f_.dir.Write("effects.xml",
                 "<pkg name=\"Effects Plugins\">"
                 "<copy name=\"Effects (VST3)\" destination=\"{vst3plugins64}\"><extension src=\"so\" "
                 "dst=\"vst3\"/></copy></pkg>");
    versions_[0] = Make(0, "18.00.00", 1577836800);
    versions_[1] = Make(1, "18.00.01", 1609459200);
  }

  // Files of different sizes and contents in each version, each with its own time.
  Version Make(int which, const char* version, time_t baseTime) {
    Version v;
    v.version = version;
    const std::string src = "src" + std::to_string(which);
    for (int i = 0; i < kFiles; ++i) {
      std::string bytes(size_t(3000 + 9000 * ((i * 5 + which * 3) % 7)), char('a' + which * 8 + i));
      bytes.replace(0, 6, "BEGIN:");
      bytes.replace(bytes.size() - 4, 4, ":END");
      const std::string name = src + "/Plug" + std::to_string(i) + ".so";
      f_.dir.Write(name, bytes);
      struct utimbuf times = {baseTime + i * 60, baseTime + i * 60};
      utime((f_.dir / name).c_str(), &times);
      v.bytes.push_back(bytes);
    }
    v.file = f_.dir / ("downloads/Effects_x64_" + std::string(version) + ".pkgm");
    EXPECT_EQ(kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "pack", f_.dir / src, v.file,
                                  "--definition", f_.dir / "effects.xml"}),
              0);
    const std::string packed = f_.dir.Read("downloads/Effects_x64_" + std::string(version) + ".pkgm");
    v.md5 = Md5Hex(packed.data(), static_cast<int64_t>(packed.size())).ToUtf8();
    v.size = static_cast<int64_t>(packed.size());
    return v;
  }

  // One run of the engine as a new process would make it: a fresh run context (without
  // the last engine's stop request), model and engine; with recorded, the package's
  // record as SettingsPackage.xml holds it.
  void Install(const Version& v, bool recorded = false) {
    ZRunContext run;
    run.userDataFolder = f_.runContext.userDataFolder;
    run.productDataFolder = f_.runContext.productDataFolder;
    run.downloadFolder = f_.runContext.downloadFolder;
    ZManagerModel model{run};
    model.packageSettings.SetName(ZString("Settings"));
    model.currentPluginVersion = ZString("18.00.00");
    model.AddPathPlaceholder(ZString("vst3plugins64"), U(f_.dir / vst3Folder_));
    ZPackageEngine engine(run, model);
    engine.selection.formats.vst = engine.selection.formats.vst3 = true;
    engine.selection.vstFolder = U(f_.dir / kTargets[0]);
    engine.selection.applyFormatChanges = true;
    ZDataItem definitions("Definition");
    ZDataItem* def = definitions.AddSubItem(ZString("files"));
    ZDataItem* state = model.packageSettings.AddSubItem(ZString("item"));
    state->SetAttribute(ZHashedKey("name"), ZVariant(U("Effects_x64")));
    ZDataItem records;
    if (recorded) {
      LoadDataTreeFromFile(records, U(f_.dir / "user/SettingsPackage.xml"));
      for (ZDataItem* item = records.FirstSubItem(); item != nullptr; item = item->Next())
        if (item->GetAttributeText(ZHashedKey("name"), ZString()) == U("Effects_x64")) state->Assign(*item);
    }
    auto* package = new ZPackage(&model, def, state, nullptr, U("Effects_x64"), U("Effects/x64"), U("global"));
    model.packages.Add(package);
    package->version = U(v.version);
    package->localFilePath = U(v.file);
    package->fileName = U(fs::path(v.file).filename().string());
    package->md5List.Add(U(v.md5));
    package->md5ListSize = v.size;
    engine.InstallOrUninstallPackage(false, *package, false, 0.0f);
    uninstallDefinition_ = GetUninstallDefinitionPath(engine.RunSelection(), U("Effects_x64"), false).ToUtf8();
  }

  // The same run uninstalling the package (the records call it installed at v); held, as
  // a silent run holds its uninstallations, and committed with the run's others.
  void Uninstall(const Version& v, bool held = false) {
    ZRunContext run;
    run.silentMode = held;
    run.userDataFolder = f_.runContext.userDataFolder;
    run.productDataFolder = f_.runContext.productDataFolder;
    run.downloadFolder = f_.runContext.downloadFolder;
    ZManagerModel model{run};
    model.packageSettings.SetName(ZString("Settings"));
    model.currentPluginVersion = ZString("18.00.00");
    model.AddPathPlaceholder(ZString("vst3plugins64"), U(f_.dir / kTargets[1]));
    ZPackageEngine engine(run, model);
    engine.selection.formats.vst = engine.selection.formats.vst3 = true;
    engine.selection.vstFolder = U(f_.dir / kTargets[0]);
    ZDataItem definitions("Definition");
    ZDataItem* def = definitions.AddSubItem(ZString("files"));
    ZDataItem* state = model.packageSettings.AddSubItem(ZString("item"));
    state->SetAttribute(ZHashedKey("name"), ZVariant(U("Effects_x64")));
    auto* package = new ZPackage(&model, def, state, nullptr, U("Effects_x64"), U("Effects/x64"), U("global"));
    model.packages.Add(package);
    package->version = U(v.version);
    package->installedPackageVersion = U(v.version);
    package->installed = true;
    if (held) engine.HoldCommits();
    engine.InstallOrUninstallPackage(true, *package, false, 0.0f);
    if (held) engine.CommitHeldOperations();
  }

  // The target folders whole, and what the settings record.
  std::map<std::string, std::string> State() const {
    std::map<std::string, std::string> tree;
    for (const char* target : {kTargets[0], kTargets[1], kMovedVst3}) {
      if (!fs::exists(f_.dir / target)) continue;
      for (const auto& e : fs::recursive_directory_iterator(f_.dir / target))
        tree[fs::relative(e.path(), f_.dir.str()).string()] = e.is_directory() ? "D" : "F" + Read(e.path());
    }
    tree["(records)"] = SettingsVersion();
    return tree;
  }

  // What the next run does first: the kill's journal finished or undone, with the VST3
  // folder the settings name (the killed run's, when it was not this process). Its exit
  // code, and what it said failed in *said.
  int Recover(std::string* said = nullptr, const char* vst3Folder = nullptr) {
    ZRunContext run;
    run.userDataFolder = f_.runContext.userDataFolder;
    run.productDataFolder = f_.runContext.productDataFolder;
    run.downloadFolder = f_.runContext.downloadFolder;
    ZManagerModel model{run};
    // The settings of the runs, which a start reads before its recovery.
    model.AddPathPlaceholder(ZString("vst3plugins64"), U(f_.dir / (vst3Folder ? vst3Folder : vst3Folder_)));
    ZPackageEngine engine(run, model);
    engine.selection.vstFolder = U(f_.dir / kTargets[0]);
    engine.RecoverInterruptedInstallations();
    if (said != nullptr) *said = run.failureCause.ToUtf8();
    return run.exitCode;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // The version each installed file holds whole (-1: neither), and the names in the
  // target folders that are no installed file.
  std::vector<int> FileVersions(std::set<std::string>* others) const {
    std::vector<int> found;
    for (const char* target : kTargets) {
      std::set<std::string> names;
      for (const auto& entry : fs::directory_iterator(f_.dir / target)) names.insert(entry.path().filename());
      for (int i = 0; i < kFiles; ++i) {
        const std::string name = InstalledName(i, target);
        names.erase(name);
        const std::string now = f_.dir.Read(std::string(target) + "/" + name);
        found.push_back(now == versions_[0].bytes[i] ? 0 : now == versions_[1].bytes[i] ? 1 : -1);
      }
      for (const std::string& n : names) others->insert(std::string(target) + "/" + n);
    }
    return found;
  }

  // The installed version the package settings record, or "" when they do not call it
  // installed. Fails when the settings are not whole.
  std::string SettingsVersion() const {
    ZDataItem settings;
    LoadDataTreeFromFile(settings, U(f_.dir / "user/SettingsPackage.xml"));
    for (ZDataItem* item = settings.FirstSubItem(); item != nullptr; item = item->Next()) {
      const ZVariant* name = item->FindAttribute(ZHashedKey("name"));
      if (name == nullptr || name->AsString() != U("Effects_x64")) continue;
      const ZVariant* installed = item->FindAttribute(ZHashedKey("Installed"));
      const ZVariant* version = item->FindAttribute(ZHashedKey("InstalledPackageVersion"));
      if (installed == nullptr || installed->AsInt() == 0 || version == nullptr) return std::string();
      return version->AsString().ToUtf8();
    }
    return std::string();
  }

  EngineFolders f_;
  // Where the VST3 copies go (the placeholder's folder).
  std::string vst3Folder_ = kTargets[1];
  Version versions_[2];
  std::string uninstallDefinition_;
};

TEST_F(InstallCrash, AKilledInstallationLeavesWholeFilesAndMatchingStateAndARerunCompletesIt) {
  // Both versions once to their end: what a finished run leaves, and how long it takes.
  std::string definitions[2];
  // The shorter of the two runs: one stretched by a busy disk at the start would spread
  // the kills far past the end of every later run, and the rounds would run to their bound.
  int64_t runMicros = INT64_MAX;
  for (int which = 0; which < 2; ++which) {
    const auto start = std::chrono::steady_clock::now();
    Install(versions_[which]);
    runMicros = std::min<int64_t>(
        runMicros,
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    definitions[which] = Read(uninstallDefinition_);
    std::set<std::string> others;
    ASSERT_EQ(FileVersions(&others), std::vector<int>(2 * kFiles, which));
    ASSERT_TRUE(others.empty());
    ASSERT_EQ(SettingsVersion(), versions_[which].version);
  }
  runMicros = std::max<int64_t>(runMicros, 1);
  ASSERT_FALSE(definitions[0].empty());
  ASSERT_NE(definitions[0], definitions[1]);

  // The kills are spread over the whole run and a little past its end.
  std::mt19937 random(20270101);
  std::uniform_int_distribution<int64_t> delay(0, runMicros * 11 / 10);
  // A loaded machine stretches the measured run, so more kills land after its end: the
  // rounds go on until enough have landed inside, within a bound.
  int inside = 0;
  for (int round = 0; round < 120 || (inside <= 10 && round < 1200); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int target = round % 2 == 0 ? 0 : 1;  // the other version is on disk
    // work(0) starts the clock of the kill; an installation that ends before it waits.
    const bool killed = kvtest::KillDuringRepeatedWork(
        [&](int i) {
          if (i == 1) Install(versions_[target]);
          while (i > 1) pause();
        },
        static_cast<uint32_t>(delay(random)));
    ASSERT_TRUE(killed) << "the installation failed on its own";

    std::set<std::string> others;
    const std::vector<int> found = FileVersions(&others);
    for (int i = 0; i < 2 * kFiles; ++i) ASSERT_NE(found[size_t(i)], -1) << "file " << i << " is torn";
    for (const std::string& name : others)
      ASSERT_TRUE(name.size() > 8 && (name.rfind(".kvnnew") == name.size() - 7 ||
                                      name.rfind(".kvnkeep") == name.size() - 8))
          << name;
    std::string definition = Read(uninstallDefinition_);
    ASSERT_TRUE(definition == definitions[0] || definition == definitions[1]) << definition.size() << " bytes";
    std::string settings;
    ASSERT_NO_THROW(settings = SettingsVersion());
    if (settings == versions_[target].version)
      ASSERT_EQ(found, std::vector<int>(2 * kFiles, target)) << "the settings call a half installation whole";
    else
      ASSERT_EQ(settings, versions_[1 - target].version);
    // Inside the writing: temporaries beside their places, or some files renamed and
    // others not yet (a run renames its files in one burst after one sync).
    inside += !others.empty() || std::set<int>(found.begin(), found.end()).size() > 1;

    Recover();
    others.clear();
    const int recorded = settings == versions_[target].version ? target : 1 - target;
    ASSERT_EQ(FileVersions(&others), std::vector<int>(2 * kFiles, recorded)) << "not the recorded version";
    ASSERT_TRUE(others.empty()) << *others.begin();
    ASSERT_EQ(Read(uninstallDefinition_), definitions[recorded]);
    ASSERT_EQ(SettingsVersion(), settings);

    Install(versions_[target]);
    others.clear();
    ASSERT_EQ(FileVersions(&others), std::vector<int>(2 * kFiles, target));
    ASSERT_TRUE(others.empty()) << *others.begin();
    ASSERT_EQ(Read(uninstallDefinition_), definitions[target]);
    ASSERT_EQ(SettingsVersion(), versions_[target].version);
  }
  // The kills did land inside the writing of the files.
  EXPECT_GT(inside, 10);
}

}  // namespace

namespace {

// An uninstallation (committed at once, or held and committed with the run's others as a
// silent run does), a repair (the installed version again over damaged files) and a
// move of the VST3 copies to a new folder, killed at random moments: the next run's
// recovery leaves the state before the operation or after it, whole, the records saying
// which; the same operation then runs to its end.
TEST_F(InstallCrash, AKilledUninstallRepairOrMoveLeavesTheOldStateOrTheNew) {
  struct Row {
    const char* name;
    std::function<void()> prepare;
    std::function<void()> operation;
    const char* vst3Folder;  // the operation's, which the settings name once it ran
  };
  const auto damage = [&] {
    fs::remove(f_.dir / "t/vst3/Plug1.vst3");
    fs::resize_file(f_.dir / "t/vst/Plug2.so", 100);
  };
  const Row rows[] = {
      {"uninstall", [&] { Install(versions_[0]); }, [&] { Uninstall(versions_[0]); }, kTargets[1]},
      {"held uninstall", [&] { Install(versions_[0]); }, [&] { Uninstall(versions_[0], true); }, kTargets[1]},
      {"repair", [&] { Install(versions_[0]); damage(); }, [&] { Install(versions_[0]); }, kTargets[1]},
      // The same version again after the VST3 folder moved: its copies go to the new one.
      {"move",
       [&] {
         vst3Folder_ = kTargets[1];
         fs::remove_all(f_.dir / kMovedVst3);
         Install(versions_[0]);
       },
       [&] {
         vst3Folder_ = kMovedVst3;
         Install(versions_[0]);
       },
       kMovedVst3},
  };
  std::mt19937 random(20270103);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.prepare();
    const auto before = State();
    int64_t runMicros = INT64_MAX;
    for (int i = 0; i < 2; ++i) {
      if (i > 0) row.prepare();
      const auto start = std::chrono::steady_clock::now();
      row.operation();
      runMicros = std::min<int64_t>(
          runMicros,
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    }
    const auto after = State();
    ASSERT_NE(before, after);
    if (std::string(row.name) == "move") {
      ASSERT_EQ(after.count("t/vst3-moved/Plug0.vst3"), 1u) << "not moved";
      ASSERT_EQ(after.count("t/vst3/Plug0.vst3"), 0u) << "not moved";
    }
    std::uniform_int_distribution<int64_t> delay(0, std::max<int64_t>(runMicros, 1) * 11 / 10);
    int inside = 0;
    for (int round = 0; round < 40 || (inside < 3 && round < 300); ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      row.prepare();
      ASSERT_EQ(State(), before);
      ASSERT_TRUE(kvtest::KillDuringRepeatedWork(
          [&](int i) {
            if (i == 1) row.operation();
            while (i > 1) pause();
          },
          static_cast<uint32_t>(delay(random))));
      const auto killed = State();
      inside += killed != before && killed != after;
      // The next start killed during its recovery too, now and then: the one after it
      // finishes the job.
      if (round % 3 == 0)
        ASSERT_TRUE(kvtest::KillDuringRepeatedWork(
            [&](int i) {
              if (i == 1) Recover(nullptr, row.vst3Folder);
              while (i > 1) pause();
            },
            static_cast<uint32_t>(delay(random) / 8)));
      Recover(nullptr, row.vst3Folder);
      const auto recovered = State();
      if (recovered != before && recovered != after) {
        std::string diff;
        for (const auto* reference : {&before, &after}) {
          diff += reference == &before ? "against the old state:" : "\nagainst the new:";
          for (const auto& [k, v] : recovered)
            if (!reference->count(k) || reference->at(k) != v) diff += " " + k + (reference->count(k) ? " differs" : " is new");
          for (const auto& [k, v] : *reference)
            if (!recovered.count(k)) diff += " " + k + " is gone";
        }
        FAIL() << "neither the old state nor the new: " << diff;
      }
      row.operation();
      ASSERT_EQ(State(), after);
    }
    EXPECT_GT(inside, 0) << "no kill landed inside the operation";
  }
}

}  // namespace

namespace {

// An update killed while it kept an old file aside, after which the user put a file of
// their own at that place: no later start can tell which version the package is in. The
// next start says so once and ends 1, leaves the user's file, removes the old one (the
// package's own, as its installation put it) and the records say the package needs a
// repair; the start after it has nothing to say; an installation then brings one version
// back, with nothing of the run's left.
TEST_F(InstallCrash, AUsersFileOverAKilledUpdatesPlaceMarksThePackageForARepair) {
  const auto start = std::chrono::steady_clock::now();
  Install(versions_[1]);
  const int64_t runMicros = std::max<int64_t>(
      1, std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  std::mt19937 random(20270105);
  std::uniform_int_distribution<int64_t> delay(0, runMicros * 11 / 10);
  const std::string own = "the user's own build of this plug-in";
  bool tried = false;
  for (int round = 0; round < 600 && !tried; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    Install(versions_[0]);
    ASSERT_TRUE(kvtest::KillDuringRepeatedWork(
        [&](int i) {
          if (i == 1) Install(versions_[1]);
          while (i > 1) pause();
        },
        static_cast<uint32_t>(delay(random))));
    // A kept old file of a run the records do not name: "<leaf>.<id>.kvnkeep".
    std::string place, kept;
    for (const char* target : kTargets)
      for (const auto& e : fs::directory_iterator(f_.dir / target)) {
        const std::string name = e.path().filename();
        const size_t dot = name.size() > 8 ? name.rfind('.', name.size() - 9) : std::string::npos;
        if (name.rfind(".kvnkeep") != name.size() - 8 || dot == std::string::npos) continue;
        kept = std::string(target) + "/" + name;
        place = std::string(target) + "/" + name.substr(0, dot);
      }
    if (kept.empty() || SettingsVersion() != versions_[0].version) {
      ASSERT_EQ(Recover(), 0);
      continue;
    }
    tried = true;
    fs::remove(f_.dir / place);
    f_.dir.Write(place, own);

    std::string said;
    EXPECT_EQ(Recover(&said), 1);
    EXPECT_NE(said.find("\"" + (f_.dir / place) + "\" is neither"), std::string::npos) << said;
    EXPECT_NE(said.find("The records of Effects_x64 now say it needs a repair."), std::string::npos) << said;
    EXPECT_EQ(said.find("is neither"), said.rfind("is neither")) << said;
    EXPECT_EQ(f_.dir.Read(place), own);
    EXPECT_FALSE(fs::exists(f_.dir / kept));
    // Still installed, in no version, and no transaction of its own.
    ZDataItem settings;
    LoadDataTreeFromFile(settings, U(f_.dir / "user/SettingsPackage.xml"));
    int items = 0;
    for (ZDataItem* item = settings.FirstSubItem(); item != nullptr; item = item->Next()) {
      if (item->GetAttributeText(ZHashedKey("name"), ZString()) != U("Effects_x64")) continue;
      ++items;
      EXPECT_EQ(item->GetAttributeInt(ZHashedKey("Installed"), 0), 1);
      EXPECT_EQ(item->GetAttributeText(ZHashedKey("InstalledPackageVersion"), U("none")).ToUtf8(), "");
      EXPECT_EQ(item->FindAttribute(ZHashedKey("Transaction")), nullptr);
    }
    EXPECT_EQ(items, 1);
    // Every other place holds the old version again.
    std::vector<int> expected;
    for (const char* target : kTargets)
      for (int i = 0; i < kFiles; ++i) expected.push_back(std::string(target) + "/" + InstalledName(i, target) == place ? -1 : 0);
    std::set<std::string> others;
    EXPECT_EQ(FileVersions(&others), expected);
    EXPECT_EQ(others, std::set<std::string>{});

    said.clear();
    EXPECT_EQ(Recover(&said), 0);
    EXPECT_EQ(said, "");
    EXPECT_EQ(f_.dir.Read(place), own);

    // A repair from those records brings the old version back whole.
    Install(versions_[0], true);
    others.clear();
    EXPECT_EQ(FileVersions(&others), std::vector<int>(2 * kFiles, 0));
    EXPECT_EQ(others, std::set<std::string>{});
    EXPECT_EQ(SettingsVersion(), versions_[0].version);
    EXPECT_EQ(Recover(), 0);
  }
  EXPECT_TRUE(tried) << "no kill landed while an old file was kept aside";
}

}  // namespace
