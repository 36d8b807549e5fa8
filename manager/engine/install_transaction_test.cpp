// The transaction of one package's files: what it kept aside and made, taken back or
// kept, by the run itself and by the next run from the journal a kill left.
#include "manager/engine/install_transaction.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "io/unique_fd.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kvtest::U;

// Every entry below the folder: its kind and bytes.
std::map<std::string, std::string> Tree(const std::string& base) {
  std::map<std::string, std::string> tree;
  for (const auto& e : fs::recursive_directory_iterator(base)) {
    const std::string rel = fs::relative(e.path(), base).string();
    if (e.is_directory()) {
      tree[rel] = "D";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      tree[rel] = "F" + std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

// The changes one package makes, as the walk makes them: a file replaced, a file and a
// bundle folder removed, a new folder with a new file in it; the first of them, and a
// file kept but not yet replaced, when cut short.
void Change(ZInstallTransaction& t, const kvtest::TempDir& dir, bool whole) {
  ZUniqueFd folder(::open((dir / "p").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  t.KeepAside(folder.get(), "Plug.so", U(dir / "p/Plug.so"));
  dir.Write("p/Plug.so.kvnnew", "new plug-in");
  ::rename((dir / "p/Plug.so.kvnnew").c_str(), (dir / "p/Plug.so").c_str());
  if (!whole) {
    // Kept, and cut off before its new file took its place.
    t.KeepAside(folder.get(), "Old.so", U(dir / "p/Old.so"));
    return;
  }
  t.MoveAside(folder.get(), "Old.so", U(dir / "p/Old.so"));
  t.MoveAside(folder.get(), "Old.aaxplugin", U(dir / "p/Old.aaxplugin"));
  t.CreatingFolder(U(dir / "p/New"));
  fs::create_directory(dir / "p/New");
  t.Creating(U(dir / "p/New/Data.bin"));
  dir.Write("p/New/Data.bin", "new data");
  // A temporary not yet renamed.
  t.Creating(U(dir / "p/Late.bin"));
  dir.Write("p/Late.bin.kvnnew", "late");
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
    fs::create_directories(dir / "records");
    const auto before = Tree(dir / "p");
    const ZString journal = InstallJournalPath(U(dir / "records"), U("Effects/x64"));
    EXPECT_EQ(fs::path(journal.ToUtf8()).filename(), "Effects_x64.kvntxn");
    {
      ZInstallTransaction t(nullptr);
      t.Begin(journal, U("Effects"), U("2.0"));
      Change(t, dir, row.whole);
      if (row.end == kCommit) t.Commit();
      if (row.end == kRollback) t.Rollback(nullptr, nullptr);
      // Otherwise the transaction ends as a kill ends it: the journal stays.
    }
    if (row.end == kKilledThenRecorded || row.end == kKilledThenNotRecorded) {
      ASSERT_TRUE(fs::exists(journal.ToUtf8()));
      ZString asked;
      RecoverInstallJournals(
          U(dir / "records"),
          [&](const ZString& package, const ZString& version) {
            asked = ZString(package).Append(" ").Append(version);
            return row.end == kKilledThenRecorded;
          },
          nullptr);
      EXPECT_EQ(asked.ToUtf8(), "Effects 2.0");
    }
    EXPECT_FALSE(fs::exists(journal.ToUtf8()));
    const auto after = Tree(dir / "p");
    if (row.end == kCommit || row.end == kKilledThenRecorded) {
      std::map<std::string, std::string> expected = {{"Plug.so", "Fnew plug-in"},
                                                     {"Mine.txt", "Fthe user's"},
                                                     {"New", "D"},
                                                     {"New/Data.bin", "Fnew data"}};
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

}  // namespace
