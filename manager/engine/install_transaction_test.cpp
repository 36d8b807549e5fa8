// The transaction of one package's files: what it kept aside and made, taken back or
// kept, by the run itself and by the next run from the journal a kill left; and the
// journals the next run must not obey: planted, damaged, or meeting the user's files.
#include "manager/engine/install_transaction.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/array.h"
#include "io/file_identity.h"
#include "io/unique_fd.h"
#include "manager/engine/engine_testing.h"
#include "tests/support/program_child.h"
#include "tests/support/self_child.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// Every entry below the folder: its kind and bytes (a link: its target).
std::map<std::string, std::string> Tree(const std::string& base) {
  std::map<std::string, std::string> tree;
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = it->path().lexically_relative(base).string();
    if (it->is_symlink()) {
      tree[rel] = "L" + fs::read_symlink(it->path()).string();
      it.disable_recursion_pending();
    } else if (it->is_directory()) {
      tree[rel] = "D";
    } else if (it->is_regular_file()) {
      std::ifstream in(it->path(), std::ios::binary);
      tree[rel] = "F" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    } else {
      tree[rel] = "S";
    }
  }
  return tree;
}

std::vector<std::string> Journals(const std::string& records) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(records))
    if (e.path().extension() == ".kvntxn") found.push_back(e.path().string());
  return found;
}

// The new file of a place as the walk makes it: a temporary, noted, renamed.
void Replace(ZInstallTransaction& t, int folder, const kvtest::TempDir& dir, const std::string& rel,
             const std::string& leaf, const std::string& bytes) {
  const std::string temp = ZFile::TemporaryName(leaf, 1);
  dir.Write(rel + "/" + temp, bytes);
  struct stat st;
  ASSERT_EQ(::fstatat(folder, temp.c_str(), &st, 0), 0);
  t.Made(folder, leaf, st, ZReplaceRun::kWhole);
  ASSERT_EQ(::renameat(folder, temp.c_str(), folder, leaf.c_str()), 0);
  ASSERT_EQ(::fstatat(folder, leaf.c_str(), &st, 0), 0);
  t.Made(folder, leaf, st, ZReplaceRun::kPlaced);
}

// The changes one package makes, as the walk makes them: a file replaced, a file and a
// bundle folder removed, a new folder with a new file in it; the first of them, and a
// file kept but not yet replaced, when cut short.
void Change(ZInstallTransaction& t, const kvtest::TempDir& dir, bool whole) {
  ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  t.KeepAside(folder.get(), "Plug.so", U(dir / "p/Plug.so"));
  Replace(t, folder.get(), dir, "p", "Plug.so", "new plug-in");
  if (!whole) {
    // Kept, and cut off before its new file took its place.
    t.KeepAside(folder.get(), "Old.so", U(dir / "p/Old.so"));
    return;
  }
  t.MoveAside(folder.get(), "Old.so", U(dir / "p/Old.so"));
  t.MoveAside(folder.get(), "Old.aaxplugin", U(dir / "p/Old.aaxplugin"));
  EXPECT_TRUE(t.RemoveMoved().empty());
  t.CreatingFolder(U(dir / "p/New"));
  fs::create_directory(dir / "p/New");
  t.Creating(U(dir / "p/New/Data.bin"));
  ZUniqueFd sub(::open((dir / "p/New").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  Replace(t, sub.get(), dir, "p/New", "Data.bin", "new data");
  // A temporary not yet renamed, under the next name: the first is the user's.
  t.Creating(U(dir / "p/Late.bin"));
  dir.Write("p/" + ZFile::TemporaryName("Late.bin", 2), "late");
  struct stat st;
  ASSERT_EQ(::stat((dir / ("p/" + ZFile::TemporaryName("Late.bin", 2))).c_str(), &st), 0);
  t.Made(folder.get(), "Late.bin", st, ZReplaceRun::kOpened);
}

ZStringArray Folders(const kvtest::TempDir& dir) {
  ZStringArray known;
  known.Add(U(dir / "p"));
  known.Add(U(dir / "records"));
  return known;
}

TEST(InstallTransaction, CommitKeepsTheNewFilesAndRollbackOrRecoveryPutsTheOldOnesBack) {
  enum End { kCommit, kRollback, kKilledThenRecorded, kKilledThenNotRecorded };
  struct Row {
    const char* name;
    End end;
    bool whole;
  } rows[] = {
      {"committed", kCommit, true},
      {"rolled back", kRollback, true},
      {"killed after the records", kKilledThenRecorded, true},
      {"killed before the records", kKilledThenNotRecorded, true},
      {"killed before the renames", kKilledThenNotRecorded, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kvtest::TempDir dir;
    dir.Write("p/Plug.so", "old plug-in");
    dir.Write("p/Old.so", "old copy");
    dir.Write("p/Old.aaxplugin/Contents/x64/Old.aaxplugin", "old bundle");
    dir.Write("p/Mine.txt", "the user's");
    // The user's own names that look like the program's.
    dir.Write("p/Plug.so.kvnkeep", "the user's kept file");
    dir.Write("p/" + ZFile::TemporaryName("Late.bin", 1), "the user's late notes");
    fs::create_directories(dir / "records");
    const auto before = Tree(dir / "p");
    std::string id;
    {
      ZInstallTransaction t(nullptr);
      t.Begin(U(dir / "records"), U("Effects/x64"), U("2.0"));
      id = t.Id();
      ASSERT_EQ(Journals(dir / "records").size(), 1u);
      EXPECT_EQ(fs::path(Journals(dir / "records")[0]).filename(), "Effects_x64.kvntxn");
      Change(t, dir, row.whole);
      if (row.end == kCommit) EXPECT_TRUE(t.Commit());
      if (row.end == kRollback) {
        const ZTransactionOutcome out = t.Rollback();
        EXPECT_TRUE(out.Ok());
        EXPECT_TRUE(out.left.IsEmpty());
      }
      // Otherwise the transaction ends as a kill ends it: the journal stays.
    }
    if (row.end == kKilledThenRecorded || row.end == kKilledThenNotRecorded) {
      ASSERT_EQ(Journals(dir / "records").size(), 1u);
      ZString asked;
      const ZStringArray failures = RecoverInstallJournals(
          U(dir / "records"), [&](const ZString&) { return Folders(dir); },
          [&](const ZString& package, const std::string& named) {
            asked = package;
            EXPECT_EQ(named, id);
            return row.end == kKilledThenRecorded;
          },
          nullptr);
      EXPECT_TRUE(failures.IsEmpty()) << failures[0].ToUtf8();
      EXPECT_EQ(asked.ToUtf8(), "Effects/x64");
    }
    EXPECT_TRUE(Journals(dir / "records").empty());
    const auto after = Tree(dir / "p");
    if (row.end == kCommit || row.end == kKilledThenRecorded) {
      std::map<std::string, std::string> expected = {{"Plug.so", "Fnew plug-in"},
                                                     {"Mine.txt", "Fthe user's"},
                                                     {"Plug.so.kvnkeep", "Fthe user's kept file"},
                                                     {ZFile::TemporaryName("Late.bin", 1), "Fthe user's late notes"},
                                                     {"New", "D"},
                                                     {"New/Data.bin", "Fnew data"}};
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

// ---- journals the next start must not obey ------------------------------------------------

// A line as the program writes it (the fields here need no escapes).
std::string Line(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
  uint64_t h = 1469598103934665603ull;
  for (char c : line) {
    h ^= uint8_t(c);
    h *= 1099511628211ull;
  }
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(h));
  return line + "\t" + sum + "\n";
}

std::vector<std::string> Identity(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return {"1", "1", "1", "1", "1"};
  return {std::to_string(st.st_dev), std::to_string(st.st_ino), std::to_string(st.st_size),
          std::to_string(st.st_mtim.tv_sec), std::to_string(st.st_mtim.tv_nsec)};
}

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr char kId[] = "0123456789abcdef";

TEST(InstallTransaction, AJournalThatCannotBeTrustedChangesNothingAndIsSaid) {
  // Each row plants a journal beside the records; the user's folders and the installed
  // plug-in must stay byte for byte, and the journal must not hang or flood the start.
  struct Row {
    const char* name;
    std::function<void(const kvtest::TempDir&, const std::string& journal)> plant;
    bool said;  // a failure is reported (the run ends 1); a journal naming a folder none
                // of the package's is left as it is, said in the log only
  } rows[] = {
      {"an outside path",
       [](const kvtest::TempDir& d, const std::string& j) {
         d.Write(j, Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "victim"}) +
                        Line({"C", "0", "thesis.txt"}));
       },
       false},
      {"a created entry of the user's file, without its identity",
       [](const kvtest::TempDir& d, const std::string& j) {
         d.Write(j, Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "p"}) +
                        Line({"C", "0", "Ostrix.so"}));
       },
       false},
      {"a kept file under the user's own name",
       [](const kvtest::TempDir& d, const std::string& j) {
         d.Write("p/Ostrix.so.kvnkeep", "the user's kept copy");
         d.Write(j, Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "p"}) +
                        Line(With({"K", "0", "Ostrix.so", "Ostrix.so.kvnkeep"}, Identity(d / "p/Ostrix.so"))));
       },
       true},
      {"a dot-dot leaf",
       [](const kvtest::TempDir& d, const std::string& j) {
         d.Write(j, Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "p"}) + Line({"F", "0", ".."}));
       },
       true},
      {"a link on the way",
       [](const kvtest::TempDir& d, const std::string& j) {
         fs::create_directory_symlink(d / "victim", d / "p/sub");
         d.Write(j, Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "p/sub"}) +
                        Line({"C", "0", "thesis.txt"}));
       },
       true},
      {"a moved folder of the user's",
       [](const kvtest::TempDir& d, const std::string& j) {
         d.Write(j, Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "victim"}) +
                        Line(With({"M", "0", "sub", "sub." + std::string(kId) + ".kvnkeep"},
                                  With(Identity(d / "victim/sub"), {"R"}))));
       },
       false},
      {"a damaged line",
       [](const kvtest::TempDir& d, const std::string& j) {
         std::string text = Line({"KVNTXN", "1", kId, "Evil", "1"}) + Line({"R", "0", d / "p"}) +
                            Line({"C", "0", "Ostrix.so"});
         text[text.size() - 5] ^= 1;
         d.Write(j, text);
       },
       true},
      {"a journal cut off in its head",
       [](const kvtest::TempDir& d, const std::string& j) { d.Write(j, "KVNTXN\t1\t0123"); }, false},
      {"a huge journal",
       [](const kvtest::TempDir&, const std::string& j) {
         std::ofstream(j) << Line({"KVNTXN", "1", kId, "Evil", "1"});
         fs::resize_file(j, uintmax_t(65) << 20);
       },
       true},
      {"a FIFO",
       [](const kvtest::TempDir&, const std::string& j) { ASSERT_EQ(::mkfifo(j.c_str(), 0600), 0); }, false},
      {"a link to a device",
       [](const kvtest::TempDir&, const std::string& j) { fs::create_symlink("/dev/zero", j); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kvtest::TempDir dir;
    dir.Write("victim/thesis.txt", "the user's thesis");
    dir.Write("victim/sub/photo.jpg", "a photo");
    dir.Write("p/Ostrix.so", std::string(7000, 'o'));
    dir.Write("records/Notes.kvntxn", "the user's notes");
    const std::string journal = dir / ("records/Evil." + std::string(kId) + ".kvntxn");
    row.plant(dir, journal);
    auto before = Tree(dir.str());
    const ZStringArray failures = RecoverInstallJournals(
        U(dir / "records"), [&](const ZString&) { return Folders(dir); },
        [](const ZString&, const std::string&) { return false; }, nullptr);
    EXPECT_EQ(!failures.IsEmpty(), row.said);
    auto after = Tree(dir.str());
    // A journal that was set aside keeps its bytes under a name of its own.
    const std::string name = "records/Evil." + std::string(kId) + ".kvntxn";
    if (row.said && after.count(name + ".damaged") > 0) {
      EXPECT_EQ(after[name + ".damaged"], before[name]);
      after.erase(name + ".damaged");
      before.erase(name);
    } else if (!row.said && after.count(name) == 0) {
      before.erase(name);  // cut off in its head: nothing had happened
    }
    EXPECT_EQ(after, before);
  }
}

// A stale journal meets the user's own files at its places: only what the run made goes,
// and a kept copy cut short by the kill never replaces the intact original.
TEST(InstallTransaction, UndoTakesOnlyWhatTheRunMade) {
  kvtest::TempDir dir;
  fs::create_directories(dir / "records");
  dir.Write("p/Ostrix.so", std::string(700000, 'u'));
  std::string id;
  {
    ZInstallTransaction t(nullptr);
    // Names from the catalogue may hold a tab or a line end: escaped, they stay one field.
    t.Begin(U(dir / "records"), U("Ost\trix\nP\tEvil\t1"), U("1\n"));
    id = t.Id();
    ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Created, then gone, and the user put their own build there.
    t.Creating(U(dir / "p/Ostrix.vst3"));
    Replace(t, folder.get(), dir, "p", "Ostrix.vst3", "ours");
    fs::remove(dir / "p/Ostrix.vst3");
    // The kept copy cut short: only its temporary exists.
    t.KeepAside(folder.get(), "Ostrix.so", U(dir / "p/Ostrix.so"));
    for (const auto& e : fs::directory_iterator(dir / "p"))
      if (e.path().string().find(".kvnkeep") != std::string::npos) fs::remove(e.path());
    dir.Write("p/Ostrix.so." + id + ".kvnkeep.kvnnew", std::string(65536, 'u'));
  }
  dir.Write("p/Ostrix.vst3", "the user's own build");
  const ZStringArray failures = RecoverInstallJournals(
      U(dir / "records"), [&](const ZString&) { return Folders(dir); },
      [](const ZString&, const std::string&) { return false; }, nullptr);
  EXPECT_TRUE(failures.IsEmpty());
  std::map<std::string, std::string> expected = {{"Ostrix.so", "F" + std::string(700000, 'u')},
                                                 {"Ostrix.vst3", "Fthe user's own build"}};
  EXPECT_EQ(Tree(dir / "p"), expected);
  EXPECT_TRUE(Journals(dir / "records").empty());
}

// After a kill the user moves the plug-in folder to another place and links it back, as
// people do when a disk fills: it is the same folder, and the run is undone in it. A
// folder of the run's that leads elsewhere now is left with all in it and said, the
// journal stays for it, and once it is gone the next start ends the undo.
TEST(InstallTransaction, AFolderMovedAndLinkedBackIsTheSameFolder) {
  for (const bool elsewhere : {false, true}) {
    SCOPED_TRACE(elsewhere ? "a folder of the run's leads elsewhere" : "the plug-in folder linked back");
    kvtest::TempDir dir;
    dir.Write("p/Plug.so", "old plug-in");
    dir.Write("p/Old.so", "old copy");
    dir.Write("p/Old.aaxplugin/Contents/x64/Old.aaxplugin", "old bundle");
    dir.Write("p/Mine.txt", "the user's");
    dir.Write("outside/Data.bin", "the user's data");
    fs::create_directories(dir / "records");
    const auto before = Tree(dir / "p");
    {
      ZInstallTransaction t(nullptr);
      t.Begin(U(dir / "records"), U("Effects"), U("2.0"));
      Change(t, dir, true);
    }  // killed
    const auto recover = [&] {
      return RecoverInstallJournals(
          U(dir / "records"), [&](const ZString&) { return Folders(dir); },
          [](const ZString&, const std::string&) { return false; }, nullptr);
    };
    fs::rename(dir / "p", dir / "real-p");
    fs::create_directory_symlink(dir / "real-p", dir / "p");
    if (!elsewhere) {
      const ZStringArray failures = recover();
      EXPECT_TRUE(failures.IsEmpty()) << (failures.IsEmpty() ? std::string() : failures[0].ToUtf8());
      EXPECT_EQ(Tree(dir / "real-p"), before);
      EXPECT_TRUE(fs::is_symlink(dir / "p"));
      EXPECT_TRUE(Journals(dir / "records").empty());
      continue;
    }
    fs::remove_all(dir / "real-p/New");
    fs::create_directory_symlink(dir / "outside", dir / "real-p/New");
    const ZStringArray failures = recover();
    ASSERT_EQ(failures.Count(), 1);
    EXPECT_NE(failures[0].ToUtf8().find("/New\" leads to \"" + (dir / "outside") + "\""), std::string::npos)
        << failures[0].ToUtf8();
    auto expected = before;
    expected["New"] = "L" + (dir / "outside");
    EXPECT_EQ(Tree(dir / "real-p"), expected);
    EXPECT_EQ(Tree(dir / "outside"), (std::map<std::string, std::string>{{"Data.bin", "Fthe user's data"}}));
    EXPECT_EQ(Journals(dir / "records").size(), 1u);
    fs::remove(dir / "real-p/New");
    EXPECT_TRUE(recover().IsEmpty());
    EXPECT_EQ(Tree(dir / "real-p"), before);
    EXPECT_TRUE(Journals(dir / "records").empty());
  }
}

// A step of the take-back that fails keeps the journal and the kept file, says so, and
// the next start finishes it.
TEST(InstallTransaction, AFailedStepKeepsTheJournalForTheNextStart) {
  kvtest::TempDir dir;
  fs::create_directories(dir / "records");
  dir.Write("p/Plug.so", "old");
  std::string id;
  {
    ZInstallTransaction t(nullptr);
    t.Begin(U(dir / "records"), U("Effects"), U("2"));
    id = t.Id();
    ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    t.KeepAside(folder.get(), "Plug.so", U(dir / "p/Plug.so"));
    Replace(t, folder.get(), dir, "p", "Plug.so", "new");
  }
  auto recover = [&] {
    return RecoverInstallJournals(
        U(dir / "records"), [&](const ZString&) { return Folders(dir); },
        [](const ZString&, const std::string&) { return false; }, nullptr);
  };
  {
    // The kept file cannot be moved back (the new file's change time stays as the run
    // noted it).
    kv::engine_internal::Unremovable held(dir / ("p/Plug.so." + id + ".kvnkeep"));
    if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
    const ZStringArray failures = recover();
    ASSERT_FALSE(failures.IsEmpty());
    EXPECT_NE(failures[0].ToUtf8().find("could not be taken back"), std::string::npos) << failures[0].ToUtf8();
    EXPECT_EQ(Journals(dir / "records").size(), 1u);
    EXPECT_EQ(dir.Read("p/Plug.so"), "new");
  }
  EXPECT_TRUE(recover().IsEmpty());
  EXPECT_TRUE(Journals(dir / "records").empty());
  EXPECT_EQ(Tree(dir / "p"), (std::map<std::string, std::string>{{"Plug.so", "Fold"}}));
}

}  // namespace

namespace {

// A committed journal of the package "Ostrix" whose id and kept name are given, keeping
// the user's folder p/<kept> aside for p/Ostrix.vst3.
std::string CommittedJournal(const kvtest::TempDir& d, const std::string& id, const std::string& kept) {
  return Line({"KVNTXN", "1", id, "Ostrix", "1"}) + Line({"R", "0", d / "p"}) +
         Line(With({"K", "0", "Ostrix.vst3", kept}, Identity(d / "p/Ostrix.vst3"))) + Line({"Z", id});
}

}  // namespace

// Uninstallations of several packages committed together, each with files enough for
// its removals to go side by side: every kept file and bundle goes but the ones the
// system refuses to remove, which are said as that package's commit alone says them, in
// its journal's order; that package keeps its journal and those files for the next
// start, which finishes it. The others end whole, and the user's files stay.
TEST(InstallTransaction, CommitsTogetherSayEachFailureInItsJournalsOrderAndKeepOnlyThatJournal) {
  kvtest::TempDir dir;
  fs::create_directories(dir / "records");
  constexpr int kPackages = 4, kFiles = 40, kBundles = 4;
  const auto folder = [&](int p) { return dir / ("p" + std::to_string(p)); };
  std::vector<std::string> leaves;  // in the order each walk moves them aside
  for (int f = 0; f < kFiles; ++f) leaves.push_back("f" + std::to_string(100 + f).substr(1) + ".so");
  for (int b = 0; b < kBundles; ++b) leaves.push_back("b" + std::to_string(b) + ".aaxplugin");
  for (int p = 0; p < kPackages; ++p) {
    const std::string rel = "p" + std::to_string(p);
    dir.Write(rel + "/Notes.txt", "the user's notes");
    for (const std::string& leaf : leaves)
      dir.Write(leaf.ends_with(".so") ? rel + "/" + leaf : rel + "/" + leaf + "/Contents/x64/Plug.bin", leaf);
  }
  const std::map<std::string, std::string> user = {{"Notes.txt", "Fthe user's notes"}};

  std::vector<std::unique_ptr<ZInstallTransaction>> ts;
  for (int p = 0; p < kPackages; ++p) {
    auto& t = ts.emplace_back(std::make_unique<ZInstallTransaction>(nullptr));
    t->Begin(U(dir / "records"), U("P" + std::to_string(p)), U("1"));
    t->RenameAsideAtCommit();
    ZUniqueFd fd(::open(folder(p).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& leaf : leaves) t->MoveAside(fd.get(), leaf, U(folder(p) + "/" + leaf));
    ASSERT_TRUE(t->RemoveMoved().empty());
  }
  // Package 1's kept files that the system refuses to remove, spread over its journal.
  const std::string kept1 = "." + ts[1]->Id() + ".kvnkeep";
  std::vector<std::string> refused;
  std::vector<std::unique_ptr<kv::engine_internal::Unremovable>> holds;
  for (const char* leaf : {"f03.so", "f17.so", "f28.so", "f36.so"}) {
    holds.push_back(std::make_unique<kv::engine_internal::Unremovable>(folder(1) + "/" + leaf + kept1));
    if (!holds.back()->ok()) GTEST_SKIP() << "no way to make a file unremovable here";
  }
  // As root one file each; otherwise the folder, so every kept entry of it.
  const bool wholeFolder = ::geteuid() != 0;
  for (const std::string& leaf : leaves)
    if (wholeFolder || leaf == "f03.so" || leaf == "f17.so" || leaf == "f28.so" || leaf == "f36.so")
      refused.push_back(leaf);
  const auto before1 = Tree(folder(1));

  std::vector<ZTransactionOutcome> outcomes(kPackages);
  std::vector<ZInstallTransaction*> together;
  std::vector<ZTransactionOutcome*> outs;
  for (int p = 0; p < kPackages; ++p) {
    together.push_back(ts[size_t(p)].get());
    outs.push_back(&outcomes[size_t(p)]);
  }
  ZInstallTransaction::CommitTogether(together, outs);

  for (int p = 0; p < kPackages; ++p) {
    SCOPED_TRACE(p);
    if (p == 1) continue;
    EXPECT_TRUE(outcomes[size_t(p)].Ok()) << outcomes[size_t(p)].failed[0].ToUtf8();
    EXPECT_EQ(Tree(folder(p)), user);
  }
  std::vector<std::string> said;
  for (const ZString& f : outcomes[1].failed) said.push_back(f.ToUtf8());
  std::vector<std::string> expected;
  for (const std::string& leaf : refused)
    expected.push_back("Cannot remove \"" + folder(1) + "/" + leaf + kept1 + "\". " +
                       std::strerror(wholeFolder ? EACCES : EPERM));
  EXPECT_EQ(said, expected);
  // What stays of package 1 is what could not go, as it was.
  std::map<std::string, std::string> left = user;
  for (const std::string& leaf : refused)
    for (const auto& [rel, what] : before1)
      if (rel == leaf + kept1 || rel.rfind(leaf + kept1 + "/", 0) == 0) left[rel] = what;
  EXPECT_EQ(Tree(folder(1)), left);
  EXPECT_EQ(Journals(dir / "records"), std::vector<std::string>{dir / "records/P1.kvntxn"});

  holds.clear();
  const ZStringArray again = RecoverInstallJournals(
      U(dir / "records"),
      [&](const ZString&) {
        ZStringArray known;
        for (int p = 0; p < kPackages; ++p) known.Add(U(folder(p)));
        known.Add(U(dir / "records"));
        return known;
      },
      [](const ZString&, const std::string&) { return true; }, nullptr);
  EXPECT_TRUE(again.IsEmpty()) << (again.IsEmpty() ? std::string() : again[0].ToUtf8());
  EXPECT_EQ(Tree(folder(1)), user);
  EXPECT_TRUE(Journals(dir / "records").empty());
}

// Journals whose checksums hold but whose id is not of the program's form, or whose kept
// name is not exactly the leaf, the id and the mark: set aside, and the user's folder
// under that name stays.
TEST(InstallTransaction, AnIdOrAKeptNameNotTheProgramsIsRefused) {
  struct Row {
    const char* name;
    std::string id, kept;
  } rows[] = {
      {"an empty id", "", "Ostrix.vst3..kvnkeep"},
      {"a one-letter id", "x", "Ostrix.vst3.x.kvnkeep"},
      {"an id in capitals", "0123456789ABCDEF", "Ostrix.vst3.0123456789ABCDEF.kvnkeep"},
      {"an id too long", std::string(kId) + "0", "Ostrix.vst3." + std::string(kId) + "0.kvnkeep"},
      {"more after the id", kId, "Ostrix.vst3." + std::string(kId) + ".x.kvnkeep"},
      {"a counter that is no number", kId, "Ostrix.vst3." + std::string(kId) + "-x.kvnkeep"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    kvtest::TempDir dir;
    dir.Write("p/Ostrix.vst3/Contents/x86_64-linux/Ostrix.so", "the plug-in");
    dir.Write("p/" + row.kept + "/photo.jpg", "the user's photo");
    fs::create_directories(dir / "records");
    dir.Write("records/Ostrix.kvntxn", CommittedJournal(dir, row.id, row.kept));
    const auto before = Tree(dir / "p");
    const ZStringArray failures = RecoverInstallJournals(
        U(dir / "records"), [&](const ZString&) { return Folders(dir); },
        [](const ZString&, const std::string&) { return true; }, nullptr);
    ASSERT_EQ(failures.Count(), 1);
    EXPECT_NE(failures[0].ToUtf8().find("cannot be trusted"), std::string::npos) << failures[0].ToUtf8();
    EXPECT_EQ(Tree(dir / "p"), before);
    EXPECT_TRUE(fs::exists(dir / "records/Ostrix.kvntxn.damaged"));
  }
}

namespace {

// Makes a file at dir/leaf on the inode number ino, with bytes and the modification time
// mtime, by making files in dir until the file system gives the number back; false when
// it does not.
bool FileOnInode(const fs::path& dir, const std::string& leaf, ino_t ino, const std::string& bytes,
                 const struct timespec& mtime) {
  std::vector<fs::path> others;
  bool found = false;
  for (int i = 0; i < 4000 && !found; ++i) {
    const fs::path p = dir / ("try" + std::to_string(i));
    { std::ofstream(p.string()) << ""; }
    struct stat st;
    if (::stat(p.c_str(), &st) != 0) break;
    if (st.st_ino == ino) {
      fs::rename(p, dir / leaf);
      found = true;
    } else {
      others.push_back(p);
    }
  }
  for (const fs::path& p : others) fs::remove(p);
  if (!found) return false;
  { std::ofstream(dir / leaf, std::ios::binary) << bytes; }
  const struct timespec times[2] = {{0, UTIME_OMIT}, mtime};
  return ::utimensat(AT_FDCWD, (dir / leaf).c_str(), times, 0) == 0;
}

}  // namespace

// The user's own file on the inode number of a file the run made, with its size and its
// modification time: after a kill before the run's temporary had a name (the number freed
// with it) in a first installation or an update, or after the user removed the run's
// file. It is left, as is the update's kept old file beside it.
TEST(InstallTransaction, AUsersFileOnAReusedInodeNumberIsLeft) {
  const std::string bytes(300000, 'o');
  enum Case { kKilledFirst, kRemovedByTheUser, kKilledUpdate, kUndoneUpdate };
  for (const Case c : {kKilledFirst, kRemovedByTheUser, kKilledUpdate, kUndoneUpdate}) {
    SCOPED_TRACE(c == kKilledFirst        ? "a first installation killed before the temporary was named"
                 : c == kRemovedByTheUser ? "the run's file removed by the user"
                 : c == kKilledUpdate     ? "an update killed before the temporary was named"
                                          : "an update taken back by its own run");
    const bool update = c == kKilledUpdate || c == kUndoneUpdate;
    kvtest::TempDir dir;
    fs::create_directories(dir / "records");
    fs::create_directories(dir / "p");
    if (update) dir.Write("p/Ostrix.so", "the old version");
    ino_t ino = 0;
    struct timespec mtime = {1700000000, 123456789};
    std::optional<ZInstallTransaction> t(std::in_place, nullptr);
    {
      t->Begin(U(dir / "records"), U("Effects"), U("1"));
      ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (update)
        t->KeepAside(folder.get(), "Ostrix.so", U(dir / "p/Ostrix.so"));
      else
        t->Creating(U(dir / "p/Ostrix.so"));
      struct stat st;
      if (c == kRemovedByTheUser) {
        Replace(*t, folder.get(), dir, "p", "Ostrix.so", bytes);
        ASSERT_EQ(::stat((dir / "p/Ostrix.so").c_str(), &st), 0);
        mtime = st.st_mtim;
      } else {
        ZUniqueFd temp(::openat(folder.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
        if (temp.get() < 0) GTEST_SKIP() << "no unnamed temporaries here";
        ASSERT_EQ(::fstat(temp.get(), &st), 0);
        t->Made(folder.get(), "Ostrix.so", st, ZReplaceRun::kOpened, temp.get());
      }
      ino = st.st_ino;
    }
    if (c != kUndoneUpdate) t.reset();  // killed
    // The user puts a copy of their own in its place.
    fs::remove(dir / "p/Ostrix.so");
    if (!FileOnInode(dir / "p", "Ostrix.so", ino, bytes, mtime))
      GTEST_SKIP() << "the file system does not give inode numbers back";
    const auto before = Tree(dir / "p");
    // The records can be marked for a repair only at the second start.
    std::vector<std::string> marked;
    const auto recover = [&](bool markable) {
      return RecoverInstallJournals(
          U(dir / "records"), [&](const ZString&) { return Folders(dir); },
          [](const ZString&, const std::string&) { return false; }, nullptr, ZString(), nullptr, nullptr, nullptr,
          [&](const ZString& package, ZString* why) {
            if (!markable) *why = U("the disk is full");
            if (markable) marked.push_back(package.ToUtf8());
            return markable;
          });
    };
    if (c == kUndoneUpdate) {
      // Its run cannot mark the records it is about to put back: the next start does.
      const ZTransactionOutcome out = t->Rollback();
      EXPECT_TRUE(out.Ok());
      EXPECT_EQ(out.undecided.Count(), 1);
      EXPECT_EQ(Journals(dir / "records").size(), 1u);
      EXPECT_EQ(Tree(dir / "p"), before);
      t.reset();
    }
    const ZStringArray failures = recover(false);
    if (update) {
      // Neither version stands whole there, and no later start could tell more: the
      // journal goes only once the records say the package needs a repair.
      ASSERT_EQ(failures.Count(), 1);
      EXPECT_NE(failures[0].ToUtf8().find("\"" + (dir / "p/Ostrix.so") + "\" is neither"), std::string::npos)
          << failures[0].ToUtf8();
      EXPECT_NE(failures[0].ToUtf8().find("cannot be marked for a repair (the disk is full)"), std::string::npos)
          << failures[0].ToUtf8();
      EXPECT_EQ(Journals(dir / "records").size(), 1u);
      const ZStringArray again = recover(true);
      ASSERT_EQ(again.Count(), 1);
      EXPECT_NE(again[0].ToUtf8().find("The records of Effects now say it needs a repair."), std::string::npos)
          << again[0].ToUtf8();
      EXPECT_EQ(marked, std::vector<std::string>{"Effects"});
    } else {
      EXPECT_TRUE(failures.IsEmpty());
      EXPECT_TRUE(marked.empty());
    }
    EXPECT_EQ(Tree(dir / "p"), before);
    EXPECT_TRUE(Journals(dir / "records").empty());
    EXPECT_TRUE(recover(true).IsEmpty());
  }
}

// After a kill the user put a file of their own where the run had put its new one: once
// the records say the package needs a repair, the old file the run kept goes only where
// the package's note names it as its last commit put it, and only while its kept name
// still holds that file alone; else it stays. The user's file stays either way. A removal
// that fails keeps the journal, and the next start removes it.
TEST(InstallTransaction, AfterARepairMarkOnlyThePackagesOwnKeptFileGoes) {
  enum Case { kNoted, kNotNoted, kKeptReplaced, kKeptLinked, kRemovalFails };
  for (const Case c : {kNoted, kNotNoted, kKeptReplaced, kKeptLinked, kRemovalFails}) {
    SCOPED_TRACE(c == kNoted          ? "the package's note names it"
                 : c == kNotNoted     ? "no note names it"
                 : c == kKeptReplaced ? "another file under its kept name"
                 : c == kKeptLinked   ? "another name of the kept file"
                                      : "its removal fails");
    kvtest::TempDir dir;
    fs::create_directories(dir / "records");
    dir.Write("p/Plug.so", "old version");
    ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const std::optional<kv::io::FileIdentity> original = kv::io::IdentityAt(folder.get(), "Plug.so");
    ASSERT_TRUE(original);
    {
      ZInstallTransaction t(nullptr);
      t.Begin(U(dir / "records"), U("Effects"), U("2"));
      t.KeepAside(folder.get(), "Plug.so", U(dir / "p/Plug.so"));
      Replace(t, folder.get(), dir, "p", "Plug.so", "new plug-in");
    }  // killed
    std::string kept;
    for (const auto& e : fs::directory_iterator(dir / "p"))
      if (e.path().extension() == ".kvnkeep") kept = e.path().filename().string();
    ASSERT_FALSE(kept.empty());
    fs::remove(dir / "p/Plug.so");
    dir.Write("p/Plug.so", "the user's own");
    if (c == kKeptReplaced) {
      fs::remove(dir / ("p/" + kept));
      dir.Write("p/" + kept, "the user's other file");
    }
    if (c == kKeptLinked) fs::create_hard_link(dir / ("p/" + kept), dir / "p/Mine.so");
    std::vector<std::string> asked;
    const auto recover = [&] {
      return RecoverInstallJournals(
          U(dir / "records"), [&](const ZString&) { return Folders(dir); },
          [](const ZString&, const std::string&) { return false; }, nullptr, ZString(), nullptr, nullptr, nullptr,
          [](const ZString&, ZString*) { return true; },
          [&](const ZString& package, int, const std::string& leaf, const kv::io::FileIdentity& id) {
            asked.push_back(package.ToUtf8() + " " + leaf);
            EXPECT_TRUE(id == *original);
            return c != kNotNoted;
          });
    };
    if (c == kRemovalFails) {
      kv::engine_internal::Unremovable held(dir / ("p/" + kept));
      if (!held.ok()) GTEST_SKIP() << "no way to make a file unremovable here";
      const ZStringArray failures = recover();
      ASSERT_EQ(failures.Count(), 1);
      EXPECT_NE(failures[0].ToUtf8().find("Cannot remove \"" + (dir / ("p/" + kept)) + "\"."), std::string::npos)
          << failures[0].ToUtf8();
      EXPECT_NE(failures[0].ToUtf8().find("Its journal stays for the next start."), std::string::npos)
          << failures[0].ToUtf8();
      EXPECT_TRUE(fs::exists(dir / ("p/" + kept)));
      EXPECT_EQ(Journals(dir / "records").size(), 1u);
    }
    const ZStringArray failures = recover();
    ASSERT_EQ(failures.Count(), 1);
    EXPECT_NE(failures[0].ToUtf8().find("The records of Effects now say it needs a repair."), std::string::npos)
        << failures[0].ToUtf8();
    EXPECT_EQ(fs::exists(dir / ("p/" + kept)), c != kNoted && c != kRemovalFails);
    if (c == kNotNoted) EXPECT_EQ(asked, std::vector<std::string>{"Effects Plug.so"});
    EXPECT_EQ(dir.Read("p/Plug.so"), "the user's own");
    EXPECT_TRUE(Journals(dir / "records").empty());
  }
}

namespace {

// A new file as the walk makes it, its generation noted from the open temporary; renamed
// over its entry, or left unnamed as a kill leaves it.
void MakeFile(ZInstallTransaction& t, int folder, const std::string& leaf, const std::string& bytes, bool rename) {
  const std::string temp = ZFile::TemporaryName(leaf, 1);
  ZUniqueFd fd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
  ASSERT_GE(fd.get(), 0);
  ASSERT_EQ(::write(fd.get(), bytes.data(), bytes.size()), ssize_t(bytes.size()));
  struct stat st;
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  t.Made(folder, leaf, st, ZReplaceRun::kWhole, fd.get());
  if (!rename) return;
  ASSERT_EQ(::renameat(folder, temp.c_str(), folder, leaf.c_str()), 0);
  ASSERT_EQ(::fstat(fd.get(), &st), 0);
  t.Made(folder, leaf, st, ZReplaceRun::kPlaced, fd.get());
}

const std::map<std::string, std::string> kFaultOld = {
    {"Notes.txt", "Fthe user's"}, {"Old.so", "Fgoes"}, {"Plug.so", "Fold"}};
const std::map<std::string, std::string> kFaultNew = {
    {"Notes.txt", "Fthe user's"}, {"New.so", "Fmade"}, {"Plug.so", "Fnew plug-in"}};

}  // namespace

namespace {

// A disk image mounted at a folder, under the device of the loop device it is attached
// to; everything is let go however the test ends.
class MountedImage {
 public:
  MountedImage(const kvtest::TempDir& dir, const std::string& image, const std::string& at)
      : dir_(dir), image_(image), at_(at) {}
  ~MountedImage() {
    Unmount();
    for (const std::string& device : devices_) kvtest::RunProgram({"losetup", "-d", device});
  }
  // Attaches the image to a free loop device (the earlier ones stay attached, so that
  // the new one is another) and mounts it.
  bool Mount() {
    const std::string out = dir_ / "loop.txt";
    if (kvtest::RunProgram({"losetup", "-f", "--show", image_}, out) != 0) return false;
    std::string device = dir_.Read("loop.txt");
    while (!device.empty() && (device.back() == '\n' || device.back() == ' ')) device.pop_back();
    if (device.empty()) return false;
    devices_.push_back(device);
    mounted_ = kvtest::RunProgram({"mount", device, at_}) == 0;
    return mounted_;
  }
  // Unmounted, and let go by every mount namespace: one that another test made meanwhile
  // keeps the file system alive with what it has not written, so the image is not yet the
  // disk it left.
  void Unmount() {
    if (mounted_) {
      kvtest::RunProgram({"umount", at_});
      for (int waited = 0; waited < 6000; ++waited) {
        ZUniqueFd held(::open(devices_.back().c_str(), O_RDONLY | O_EXCL | O_CLOEXEC));
        if (held.get() >= 0 || errno != EBUSY) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    mounted_ = false;
  }

 private:
  const kvtest::TempDir& dir_;
  std::string image_, at_;
  std::vector<std::string> devices_;
  bool mounted_ = false;
};

}  // namespace

// The disk a killed run wrote comes back under another device number (a USB disk, drives
// enumerated in another order, device-mapper minors of another boot), with another UUID
// (a cloned image), or on XFS, whose file system id is the device's number: recovery still
// knows the file it made and the one it kept, puts the old one back and removes the new
// one, and leaves the user's own file.
TEST(InstallTransaction, RecoveryKnowsItsFilesOnADiskBackUnderAnotherDeviceNumber) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a disk image needs root";
  for (const char* tool : {"losetup", "mount", "umount"})
    if (!kvtest::HaveProgram(tool)) GTEST_SKIP() << "no " << tool;
  struct Row {
    const char* name;
    const char* mkfs;
    bool newUuid;
  } rows[] = {
      {"ext4 under another loop device", "mkfs.ext4", false},
      {"ext4 with a new UUID", "mkfs.ext4", true},
      {"XFS under another loop device", "mkfs.xfs", false},
  };
  int32_t ran = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!kvtest::HaveProgram(row.mkfs) || (row.newUuid && (!kvtest::HaveProgram("tune2fs") || !kvtest::HaveProgram("e2fsck")))) {
      std::fprintf(stderr, "  %s: left out, no %s here\n", row.name, row.mkfs);
      continue;
    }
    kvtest::TempDir dir;
    const std::string image = dir / "disk.img";
    { std::ofstream(image) << ""; }
    fs::resize_file(image, uintmax_t(320) << 20);  // XFS's least
    if (kvtest::RunProgram({row.mkfs, std::string(row.mkfs) == "mkfs.xfs" ? "-qf" : "-qF", image}) != 0) {
      std::fprintf(stderr, "  %s: left out, %s failed\n", row.name, row.mkfs);
      continue;
    }
    fs::create_directories(dir / "mnt");
    MountedImage disk(dir, image, dir / "mnt");
    if (!disk.Mount()) {
      std::fprintf(stderr, "  %s: left out, the image does not mount here\n", row.name);
      continue;
    }
    dir.Write("mnt/p/Plug.so", "old");
    dir.Write("mnt/p/Notes.txt", "the user's");
    fs::create_directories(dir / "mnt/records");
    struct stat before;
    ASSERT_EQ(::stat((dir / "mnt/p").c_str(), &before), 0);
    {
      ZInstallTransaction t(nullptr);
      t.Begin(U(dir / "mnt/records"), U("Effects"), U("2"));
      ZUniqueFd folder(::open((dir / "mnt/p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      t.KeepAside(folder.get(), "Plug.so", U(dir / "mnt/p/Plug.so"));
      MakeFile(t, folder.get(), "Plug.so", "new", true);
      t.Creating(U(dir / "mnt/p/New.so"));
      MakeFile(t, folder.get(), "New.so", "made", true);
    }  // killed: neither committed nor rolled back
    disk.Unmount();
    if (row.newUuid) {
      // tune2fs changes a UUID only on a file system checked since it was last mounted.
      ASSERT_LE(kvtest::RunProgram({"e2fsck", "-fy", image}), 2);
      ASSERT_EQ(kvtest::RunProgram({"tune2fs", "-f", "-U", "random", image}), 0);
    }
    ASSERT_TRUE(disk.Mount());
    struct stat after;
    ASSERT_EQ(::stat((dir / "mnt/p").c_str(), &after), 0);
    EXPECT_NE(after.st_dev, before.st_dev);
    ZStringArray known;
    known.Add(U(dir / "mnt/p"));
    known.Add(U(dir / "mnt/records"));
    const ZStringArray failures = RecoverInstallJournals(
        U(dir / "mnt/records"), [&](const ZString&) { return known; },
        [](const ZString&, const std::string&) { return false; }, nullptr);
    EXPECT_TRUE(failures.IsEmpty()) << (failures.IsEmpty() ? std::string() : failures[0].ToUtf8());
    EXPECT_EQ(Tree(dir / "mnt/p"),
              (std::map<std::string, std::string>{{"Notes.txt", "Fthe user's"}, {"Plug.so", "Fold"}}));
    EXPECT_TRUE(Journals(dir / "mnt/records").empty());
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no disk image could be made and mounted here";
}


// The child of the rows below: an update over KV_TXN_FAULT_DIR (a file replaced, one
// removed, one made, one left unnamed), ended as KV_TXN_FAULT_END says once the shim is
// armed; it prints what failed and ends 1 when anything did.
TEST(InstallTransactionFaults, Child) {
  const char* base = std::getenv("KV_TXN_FAULT_DIR");
  const char* end = std::getenv("KV_TXN_FAULT_END");
  if (!kvtest::IsSelfChild("KV_TXN_FAULT_CHILD") || base == nullptr || end == nullptr)
    GTEST_SKIP() << "run by the rows of AFailedStepOfTheUndoTheFinishOrARecoveryKeepsTheJournal";
  const fs::path dir(base);
  std::optional<ZInstallTransaction> t(std::in_place, nullptr);
  t->Begin(U(dir / "records"), U("Effects"), U("2"));
  {
    ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    t->KeepAside(folder.get(), "Plug.so", U(dir / "p/Plug.so"));
    MakeFile(*t, folder.get(), "Plug.so", "new plug-in", true);
    t->MoveAside(folder.get(), "Old.so", U(dir / "p/Old.so"));
    EXPECT_TRUE(t->RemoveMoved().empty());
    t->Creating(U(dir / "p/New.so"));
    MakeFile(*t, folder.get(), "New.so", "made", true);
    t->Creating(U(dir / "p/Late.bin"));
    MakeFile(*t, folder.get(), "Late.bin", "late", false);
  }
  ::setenv("KV_CALL_FAULT_ARMED", "1", 1);
  ZStringArray failures;
  ZTransactionOutcome out;
  if (std::string(end) == "undo") {
    out = t->Rollback();
    failures = out.failed;
  } else if (std::string(end) == "finish") {
    t->Commit(&out);
    failures = out.failed;
  } else {
    t.reset();  // killed: neither committed nor taken back
    failures = RecoverInstallJournals(
        U(dir / "records"),
        [&](const ZString&) {
          ZStringArray known;
          known.Add(U(dir / "p"));
          known.Add(U(dir / "records"));
          return known;
        },
        [](const ZString&, const std::string&) { return false; }, nullptr);
  }
  for (const ZString& f : failures) std::printf("failed: %s\n", f.ToUtf8().c_str());
  std::fflush(stdout);
  std::_Exit(failures.IsEmpty() ? 0 : 1);
}

// An open, a look, a removal or a rename that fails in the undo, the finish or a
// recovery fails the step: said with the file and the system's words, the journal stays
// with what it names, the user's file is left, and the next start ends the change whole.
// So does a sync of what the undo changed that fails. The folders the run wrote into are
// held, not opened again.
TEST(InstallTransactionFaults, AFailedStepOfTheUndoTheFinishOrARecoveryKeepsTheJournal) {
  const std::string shim = std::string(KV_BINARY_DIR) + "/tests/libkv_call_fault_shim.so";
  ASSERT_TRUE(fs::exists(shim)) << shim;
  struct Row {
    const char* end;    // undo, finish or recover
    const char* fault;  // KV_CALL_FAULT
    const char* said;   // in what the child says; null: nothing fails
  } rows[] = {
      {"undo", "open:EMFILE:1:p", nullptr},
      {"finish", "open:EMFILE:1:p", nullptr},
      {"undo", "fstatat:EIO:1:*.kvnkeep", ".kvnkeep\". Input/output error"},
      {"undo", "openat:EMFILE:1:Plug.so", "/p/Plug.so\". Too many open files"},
      {"undo", "unlinkat:EIO:1:New.so", "/p/New.so\". Input/output error"},
      {"undo", "renameat:ENOSPC:1:*.kvnkeep", "/p/Old.so\". No space left on device"},
      {"finish", "fstatat:ENOSPC:1:*.kvnkeep", ".kvnkeep\". No space left on device"},
      {"finish", "unlinkat:EIO:1:*.kvnnew", ".kvnnew\". Input/output error"},
      {"finish", "fstatat:EIO:1:Old.so", "/p/Old.so\". Input/output error"},
      {"recover", "openat:EIO:1:.", "records\". Input/output error"},
      {"recover", "fstatat:EIO:1:*.kvnnew", ".kvnnew\". Input/output error"},
      {"recover", "openat:EMFILE:1:Plug.so", "/p/Plug.so\". Too many open files"},
      {"recover", "renameat:EIO:1:*.kvnkeep", "/p/Old.so\". Input/output error"},
      // The undo's renames and removals go to the disk before the journal goes.
      {"undo", "fsync:EIO:1:p", "/p\" on the disk. Input/output error"},
      {"recover", "fsync:EIO:1:p", "/p\" on the disk. Input/output error"},
  };
  // Under AddressSanitizer its runtime must come first; the shim before it is ours.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asanOptions = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.end) + " with " + row.fault);
    kvtest::TempDir dir;
    fs::create_directories(dir / "records");
    dir.Write("p/Plug.so", "old");
    dir.Write("p/Old.so", "goes");
    dir.Write("p/Notes.txt", "the user's");
    const kvtest::ChildResult r = kvtest::RunSelfChild(
        "InstallTransactionFaults.Child", "KV_TXN_FAULT_CHILD",
        {{"KV_TXN_FAULT_DIR", dir.str()}, {"KV_TXN_FAULT_END", row.end}, {"KV_CALL_FAULT", row.fault},
         {"LD_PRELOAD", shim}, {"ASAN_OPTIONS", asanOptions}});
    const bool finished = std::string(row.end) == "finish";
    if (row.said == nullptr) {
      EXPECT_EQ(r.exitCode, 0) << r.output;
      EXPECT_EQ(Tree(dir / "p"), finished ? kFaultNew : kFaultOld);
      EXPECT_TRUE(Journals(dir / "records").empty());
      continue;
    }
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(row.said), std::string::npos) << r.output;
    EXPECT_EQ(Journals(dir / "records").size(), 1u);
    EXPECT_EQ(dir.Read("p/Notes.txt"), "the user's");
    const ZStringArray again = RecoverInstallJournals(
        U(dir / "records"), [&](const ZString&) { return Folders(dir); },
        [&](const ZString&, const std::string&) { return finished; }, nullptr);
    EXPECT_TRUE(again.IsEmpty()) << (again.IsEmpty() ? std::string() : again[0].ToUtf8());
    EXPECT_EQ(Tree(dir / "p"), finished ? kFaultNew : kFaultOld);
    EXPECT_TRUE(Journals(dir / "records").empty());
  }
}
