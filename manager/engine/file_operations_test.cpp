// Packages made by `kvtool pack --definition` installed into temporary plug-in
// folders, then installed again and removed; hostile packages.
#include "manager/engine/file_operations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "data/load_save.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "manager/engine/components.h"
#include "manager/engine/engine_testing.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/manager_model.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

namespace fs = std::filesystem;
using kv::engine_internal::EngineFolders;

std::string S(const ZString& s) {
  return s.ToUtf8();
}
// Lets the XML in this file sit in C++ literals without escapes: each single quote becomes a
// double one, so text that needs a real apostrophe cannot go through here. Files written this way
// must be compared with the Quoted text too, as the presets checks below do.
std::string Quoted(std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  return xml;
}

// A fixed time in the past, given to each source file, so that a test can tell a target that took
// over the source's time from one that merely carries the time of its writing.
constexpr time_t kSourceTime = 1600000000;
// The two lists share one preset whose name differs only in case (Lead, lead) and have one each of
// their own, so a merge has something to keep (Mine) and something to add (Fresh).
const char kUserPresets[] = "<u><preset name='Mine' v='1'/><preset name='Lead' v='old'/></u>";
const char kPackagePresets[] = "<p><preset name='lead' v='new'/><preset name='Fresh' v='2'/></p>";

// Runs whole installations inside a temporary folder tree. A test writes files with Source, turns
// them into a package with Pack and gives that to Install; a removal then starts from the
// Effects.state that Install saved. The order of the fields matters: runContext refers into
// folders, model is built on runContext and run on model, so each must be declared after what it
// uses.
struct Installation : ::testing::Test {
  EngineFolders folders;
  ZRunContext& runContext = folders.runContext;
  kvtest::IsolatedFolders isolated;
  ZFakeClock clock;
  ZManagerModel model{runContext};
  ZComponentSelection run{model};
  FileOperationContext context;
  std::vector<std::string> questions;
  std::string vst, vst3, clap, aax;

  void SetUp() override {
    // Ties the operations to the log of folders, which Count and the Logged checks read.
    context.run = &runContext;
    vst = folders.dir / "t/vst";
    vst3 = folders.dir / "t/vst3";
    clap = folders.dir / "t/clap";
    aax = folders.dir / "t/aax";
    model.AddPathPlaceholder(ZString("vst3plugins64"), U(vst3));
    model.AddPathPlaceholder(ZString("clapplugins64"), U(clap));
    model.AddPathPlaceholder(ZString("aaxplugins64"), U(aax));
    model.AddPathPlaceholder(ZString("userdata"), U(folders.dir / "t/runtime"));
    model.currentPluginVersion = ZString("18.00.00");
    run.formats.vst = run.formats.vst3 = run.formats.clap = run.formats.aax = true;
    // The VST folder is the one plug-in folder set here directly instead of through a placeholder.
    // A definition without a destination on its root, such as kPluginDefinition, ends up in it.
    run.vstFolder = U(vst);
    // Stands in for the dialog: it records the text and answers at once, so a test can check how
    // many questions were asked.
    context.showMessage = [this](const ZString& text, bool, const ZString&, const ZString&, const ZString&,
                                 int32_t) {
      questions.push_back(S(text));
      return 2;  // Ignore
    };
  }

  std::string Source(const std::string& name, const std::string& bytes) {
    folders.dir.Write("src/" + name, bytes);
    std::string path = folders.dir / ("src/" + name);
    // Must follow the write, which would otherwise leave the current time on the file. The first
    // field is the access time, the second the modification time.
    struct utimbuf t = {kSourceTime, kSourceTime};
    ::utime(path.c_str(), &t);
    return path;
  }

  // Packs with the real kvtool as a child process. The whole src folder is handed over, so a
  // second Pack in the same test also sees the files that earlier Source calls left there.
  std::string Pack(const std::string& name, const std::string& definition) {
    folders.dir.Write(name + ".xml", Quoted(definition));
    std::string out = folders.dir / (name + ".pkgm");
    int code = kvtest::RunProgram({std::string(KV_BINARY_DIR) + "/tools/kvtool", "pack", folders.dir / "src", out,
                                   "--definition", folders.dir / (name + ".xml")});
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns a string.
    EXPECT_EQ(code, 0);
    return out;
  }

  // Paths have to be resolved on the opened library before its files are installed. The definition
  // is saved only after InstallFileItems returns, so an installation that throws leaves
  // Effects.state as it was, and each successful one overwrites it.
  void Install(const std::string& package) {
    ZLargeResourceLibrary library;
    library.Open(U(package));
    UpdateSelectedComponentsAndPaths(run, library, false);
    InstallFileItems(context, library, &library, nullptr, nullptr, false);
    SaveXmlToFile(library, U(folders.dir / "Effects.state"), false);
  }

  // Identifies the file itself, not its contents: a file replaced by a rename gets another inode
  // even if its bytes are the same. lstat looks at a link and not at its target; 0 means that
  // nothing is there.
  static ino_t Inode(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  static time_t Time(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mtim.tv_sec : 0;
  }
  // Counts lines, not occurrences: a line holding the text twice adds one. The log covers the
  // whole test, so a check on a single step has to subtract the count taken before it.
  int Count(const std::string& text) const {
    int n = 0;
    for (const std::string& line : folders.LogTexts()) n += line.find(text) != std::string::npos;
    return n;
  }
};

const char kPluginDefinition[] =
    "<pkg name='Effects Plugins'>"
    "<copy name='Effects (VST3)' destination='{vst3plugins64}'><extension src='so' dst='vst3'/></copy>"
    "<copy name='Effects (CLAP)' destination='{clapplugins64}'><extension src='so' dst='clap'/></copy>"
    "<copy name='Effects (AAX)' destination='{aaxplugins64}'><extension src='so' dst='aaxplugin'/></copy>"
    "</pkg>";

TEST_F(Installation, PluginPackageInstallsAgainAndUninstalls) {
  Source("Eq.so", "equaliser");
  Source("Comp.so", "compressor");
  Source("sub/Data.bin", "data");
  Source("Factory.presets", Quoted(kPackagePresets));
  const std::string package = Pack("effects", kPluginDefinition);

  // The user's presets, older than the package's, and a folder where a file goes.
  folders.dir.Write("t/vst/Factory.presets", Quoted(kUserPresets));
  // The folder has content, so a file can neither be renamed over it nor take its place after a
  // simple removal of the folder. That makes the write of Comp.so fail in a way that does not
  // depend on the user's rights.
  fs::create_directories(vst + "/Comp.so/inside");
  Install(package);

  EXPECT_EQ(folders.dir.Read("t/vst/Eq.so"), "equaliser");
  EXPECT_EQ(folders.dir.Read("t/vst3/Eq.vst3"), "equaliser");
  EXPECT_EQ(folders.dir.Read("t/clap/Comp.clap"), "compressor");
  EXPECT_EQ(folders.dir.Read("t/clap/sub/Data.bin"), "data");
  // The AAX target is not a plain rename: the binary goes into a bundle folder of the same name,
  // under Contents/x64.
  EXPECT_EQ(folders.dir.Read("t/aax/Eq.aaxplugin/Contents/x64/Eq.aaxplugin"), "equaliser");
  EXPECT_EQ(Time(vst3 + "/Eq.vst3"), kSourceTime);
  EXPECT_EQ(Time(aax + "/Eq.aaxplugin/Contents/x64/Eq.aaxplugin"), kSourceTime);
  // Merged, the old file kept as a backup.
  const std::string merged = folders.dir.Read("t/vst/Factory.presets");
  EXPECT_NE(merged.find("Mine"), std::string::npos);
  EXPECT_NE(merged.find("Fresh"), std::string::npos);
  EXPECT_EQ(folders.dir.Read("t/vst/Factory.presetsbackup"), Quoted(kUserPresets));
  // No presets file was waiting in this folder, so there was nothing to merge and the package's
  // file arrives byte for byte.
  EXPECT_EQ(folders.dir.Read("t/vst3/Factory.presets"), Quoted(kPackagePresets));
  // The file that could not be written, asked about and listed; the folder stays.
  ASSERT_EQ(context.filesNotInstalled.Count(), 1);
  EXPECT_EQ(S(context.filesNotInstalled[0]), vst + "/Comp.so");
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_TRUE(fs::is_directory(vst + "/Comp.so/inside"));
  EXPECT_FALSE(fs::exists(vst + "/Comp.so.kvnnew"));
  // Four source files in four targets make 16. The blocked Comp.so in the VST folder is not
  // counted as done, which leaves 15.
  EXPECT_EQ(context.totalFiles, 16);
  EXPECT_EQ(context.doneFiles, 15);

  // Again: every unchanged file is left as it is.
  const ino_t before = Inode(vst3 + "/Eq.vst3");
  const int identical = Count("has identical timestamp");
  Install(package);
  // An unchanged inode shows that the file was not even rewritten with equal contents, since a
  // write ends in a rename that brings a new inode.
  EXPECT_EQ(Inode(vst3 + "/Eq.vst3"), before);
  // Three files in four targets but the blocked one; presets files are always merged.
  EXPECT_EQ(Count("has identical timestamp") - identical, 11);

  // Removal: everything of the package but the presets and a folder with a foreign file.
  folders.dir.Write("t/clap/sub/foreign.txt", "mine");
  ZDataItem state;
  LoadUninstallDefinition(U(folders.dir / "Effects.state"), state);
  UpdateSelectedComponentsAndPaths(run, state, true);
  // No library is passed: the removal works from the saved definition alone, without the package.
  InstallFileItems(context, state, nullptr, nullptr, nullptr, true);
  // The sub folder goes from the VST3 target, where it became empty, but stays in the CLAP target
  // because of foreign.txt.
  for (const std::string& gone : {vst + "/Eq.so", vst3 + "/Eq.vst3", vst3 + "/sub", clap + "/Comp.clap",
                                  clap + "/sub/Data.bin", aax + "/Eq.aaxplugin"})
    EXPECT_FALSE(fs::exists(gone)) << gone;
  EXPECT_EQ(folders.dir.Read("t/clap/sub/foreign.txt"), "mine");
  EXPECT_TRUE(fs::exists(vst3 + "/Factory.presets"));
}

TEST_F(Installation, OnlyOnceComponentRunsItsProgramOnce) {
  // Appends, so a second run would show as a second line. The relative name also shows that the
  // program is started with the target folder as its working directory.
  Source("install.sh", "#!/bin/sh\necho ran >> marker\n");
  Source("notes.txt", "n");
  const std::string package = Pack(
      "runtime",
      "<pkg name='My Comp-1.0' destination='{userdata}' onlyonce='1'>"
      "<execute>install.sh</execute><execute>notes.txt/../../../bin/sh</execute><execute>../x</execute></pkg>");
  Install(package);
  EXPECT_EQ(folders.dir.Read("t/runtime/marker"), "ran\n");
  EXPECT_EQ(Count("Not executing"), 2);  // a program the package did not install is never run
  // The refused programs count as failures: the component is not recorded.
  ZDataItem record;
  EXPECT_THROW(LoadDataTreeFromFile(record, InstalledComponentsPath()), ZException);

  // Emptied so that the final check counts only the two installations that follow.
  folders.dir.Write("t/runtime/marker", "");
  const std::string clean = Pack("runtime2", "<pkg name='My Comp-1.0' destination='{userdata}' onlyonce='1'>"
                                             "<execute>install.sh</execute></pkg>");
  Install(clean);
  // The first of these runs the program and records the component; the second finds the record and
  // must not run it, so the marker holds one line instead of two.
  Install(clean);
  EXPECT_EQ(folders.dir.Read("t/runtime/marker"), "ran\n");
  LoadDataTreeFromFile(record, InstalledComponentsPath());
  // The record's key is the component's name without its space, hyphen and dot: "My Comp-1.0"
  // becomes "MyComp10".
  EXPECT_EQ(S(record.GetAttributeText(ZHashedKey("MyComp10"), ZString())), "1");
}

TEST_F(Installation, HostilePackageStaysInItsFolders) {
  // Names no packer of ours writes: built here, one package per hostile entry, each
  // entry followed by a good one.
  Source("a.bin", "payload");
  const std::string target = folders.dir / "t/runtime";
  fs::create_directories(target);
  fs::create_directories(folders.dir / "outside");
  folders.dir.Write("outside/file", "theirs");
  // The target holds links to the outside.
  fs::create_directory_symlink(folders.dir / "outside", target + "/linkdir");
  fs::create_symlink(folders.dir / "outside/file", target + "/linkfile");
  // Where the two copy destinations below would lead. The userdata folder is t/runtime, so
  // "{userdata}/../../made-up" climbs two levels and lands beside t.
  const std::string outsideCopies[] = {folders.dir / "made-up", folders.dir / "absolute"};
  // Writes a package with one hostile name, used either for a file or, with inDir, for a folder
  // that holds a file "z". The good file always comes later and directly under the root, so its
  // presence tells whether the walk went on.
  auto build = [&](const char* hostile, bool inDir) {
    ZDataItem root("pkg");
    root.SetAttribute(ZHashedKey("name"), ZVariant("Hostile"));
    root.SetAttribute(ZHashedKey("destination"), ZVariant("{userdata}"));
    // Copies not served here name folders anywhere: none of them is made.
    for (const std::string& destination : {std::string("{userdata}/../../made-up"), outsideCopies[1]}) {
      ZDataItem* copy = root.AddSubItem(ZString("copy"));
      copy->SetAttribute(ZHashedKey("name"), ZVariant("Elsewhere"));
      copy->SetAttribute(ZHashedKey("destination"), ZVariant(U(destination)));
      copy->SetAttribute(ZHashedKey("windows"), ZVariant(int32_t(0)));
    }
    ZDataItem* parent = &root;
    if (inDir) {
      parent = root.AddSubItem(ZString("dir"));
      parent->SetAttribute(ZHashedKey("name"), ZVariant(hostile));
      parent->SetAttribute(ZHashedKey("op"), ZVariant("create"));
    }
    for (const char* name : {inDir ? "z" : hostile, "good"}) {
      ZDataItem* f = (inDir && std::string(name) == "good" ? &root : parent)->AddSubItem(ZString("file"));
      f->SetAttribute(ZHashedKey("name"), ZVariant(name));
      f->SetAttribute(ZHashedKey("op"), ZVariant("create"));
      // Both entries take their bytes from a.bin, so the name in the package is free to be one
      // that no source file could have.
      f->SetAttribute(ZHashedKey("srcpath"), ZVariant("a.bin"));
    }
    const std::string package = folders.dir / "hostile.pkgm";
    ZFileStream out(U(package), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    OpenLibrarySourceFile opener;
    ZLargeResourceLibrary::WriteFiles(U(folders.dir / "src"), root, out, opener, nullptr, 0, 0);
    return package;
  };
  // A refused entry ends the operation with an error; the entries after it are not written.
  const struct {
    const char* name;
    bool inDir;
  } refused[] = {{"../escaped", false}, {"/abs", false}, {"ok/../../escaped2", false}, {"^", false},
                 {".", false},          {"linkdir/y", false}, {"linkdir", true}};
  for (const auto& entry : refused) {
    SCOPED_TRACE(entry.name);
    // Takes away what an earlier round may have left, so that a missing file afterwards says
    // something about this round.
    fs::remove(target + "/good");
    const std::string package = build(entry.name, entry.inDir);
    ZLargeResourceLibrary library;
    library.Open(U(package));
    UpdateSelectedComponentsAndPaths(run, library, false);
    EXPECT_THROW(InstallFileItems(context, library, &library, nullptr, nullptr, false), ZException);
    EXPECT_FALSE(fs::exists(target + "/good"));
  }
  EXPECT_EQ(folders.dir.Read("outside/file"), "theirs");
  // The one entry is the file written above: nothing was added through linkdir.
  EXPECT_EQ(std::distance(fs::directory_iterator(folders.dir / "outside"), fs::directory_iterator()), 1);
  EXPECT_FALSE(fs::exists(folders.dir / "t/escaped"));
  EXPECT_FALSE(fs::exists(folders.dir / "escaped2"));
  EXPECT_FALSE(fs::exists("/abs"));
  // A lower bound, because the two linkdir entries are spelled like valid names. They are refused
  // for the link found on disk and need not be logged in these words.
  EXPECT_GE(Count("Invalid file name"), 4);

  // A link in the place of a file is replaced, not followed.
  const std::string package = build("linkfile", false);
  Install(package);
  EXPECT_EQ(folders.dir.Read("t/runtime/good"), "payload");
  EXPECT_EQ(folders.dir.Read("t/runtime/linkfile"), "payload");
  // Checked apart from the contents, because a read through the link would show "payload" as well
  // if the outside file had been overwritten.
  EXPECT_FALSE(fs::is_symlink(target + "/linkfile"));
  EXPECT_EQ(folders.dir.Read("outside/file"), "theirs");
  for (const std::string& made : outsideCopies) EXPECT_FALSE(fs::exists(made)) << made;

  // An entry outside the package's data ends the operation before anything is written.
  ZLargeResourceLibrary library;
  library.Open(U(package));
  // Moves the start of the good file's data to 2^40, about a terabyte in and far past the end of
  // this small package. Only the loaded definition changes, not the package on disk. The cast is
  // needed because a shift by 40 does not fit a 32-bit int.
  library.FindSubItemWithAttribute(ZString("file"), ZHashedKey("name"), ZVariant("good"))
      ->SetAttribute(ZHashedKey("filestart"), ZVariant(int64_t(1) << 40));
  fs::remove(target + "/good");
  UpdateSelectedComponentsAndPaths(run, library, false);
  EXPECT_THROW(InstallFileItems(context, library, &library, nullptr, nullptr, false), ZException);
  EXPECT_FALSE(fs::exists(target + "/good"));
  EXPECT_FALSE(fs::exists(target + "/good.kvnnew"));
}

// A package built here from XML; every "file" takes its bytes from src/<its name>.
struct Walks : Installation {
  ZLargeResourceLibrary library;
  std::string target;
  FileOperationOptions options;

  void Make(const std::string& xml) {
    ZDataItem root;
    kvtest::MemoryOf text(Quoted(xml));
    root.ReadXml(text, false);
    ZTreeIterator it;
    it.Begin(root);
    while (it.Next()) {
      ZDataItem& f = *it.Current();
      // Every file entry gets a source, also those marked delete or leave, so a file missing after
      // the walk is due to its op and not to missing data. Sources lie flat in src under the bare
      // name, whatever folder the entry is in; two entries of one name would share one source.
      if (f.Name() != "file") continue;
      const std::string name = S(f.GetAttributeText(ZHashedKey("name"), ZString()));
      Source(name, "new " + name);
      f.SetAttribute(ZHashedKey("srcpath"), ZVariant(U(name)));
    }
    const std::string package = folders.dir / "walk.pkgm";
    {
      // The block closes the stream before the library opens the same package for reading.
      ZFileStream out(U(package), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      OpenLibrarySourceFile opener;
      ZLargeResourceLibrary::WriteFiles(U(folders.dir / "src"), root, out, opener, nullptr, 0, 0);
    }
    library.Open(U(package));
    // InstallFileItems takes the library as an argument; the walk called here finds it only in the
    // context.
    context.library = &library;
    target = folders.dir / "t/walk";
    fs::create_directories(target);
  }
  // The true is only the starting value: a rewritable attribute on the definition's root can still
  // turn it off, as UnrewritableItemsKeepWhatIsThere does.
  void Walk() { PerformFileOperations(context, U(target), library, true, options); }
  std::string At(const std::string& name) const { return folders.dir.Read("t/walk/" + name); }
};

TEST_F(Walks, ItemDetectionLimitsToEnabledItems) {
  Make("<r><dir name='Comp' op='create'><file name='x.dll' op='create'/></dir>"
       "<dir name='Gate' op='create'><file name='y.dll' op='create'/></dir></r>");
  options.detectItems = 1;
  context.enabledItems.Add(ZString("Comp"));
  Walk();
  EXPECT_EQ(At("Comp/x.dll"), "new x.dll");
  EXPECT_FALSE(fs::exists(target + "/Gate/y.dll"));
  EXPECT_EQ(context.doneFiles, 2);
  // "new x.dll" and "new y.dll" are 9 bytes each, and 2 x 9 = 18. Counting the omitted file lets
  // the progress still reach the total.
  EXPECT_EQ(context.doneBytes, 18);  // the omitted file counts with its size
}

// A folder without a dot in its name is dropped and its files land one level up. A dotted one,
// such as a bundle, is kept with everything below it, so Contents survives although it has no dot
// itself.
TEST_F(Walks, IgnoredSubfoldersFlattenUndottedFolders) {
  Make("<r><dir name='Presets' op='create'><file name='a.txt' op='create'/></dir>"
       "<dir name='Eq.vst3' op='create'><dir name='Contents' op='create'><file name='b.txt' op='create'/></dir></dir></r>");
  options.ignoreSubdirs = 1;
  Walk();
  EXPECT_EQ(At("a.txt"), "new a.txt");
  EXPECT_EQ(At("Eq.vst3/Contents/b.txt"), "new b.txt");
  EXPECT_FALSE(fs::exists(target + "/Presets"));
  // The options are passed by reference, and flattening is off inside Eq.vst3. This checks that
  // the caller's value is back after the walk.
  EXPECT_EQ(options.ignoreSubdirs, 1);
}

// With rewritable off, an existing file is neither updated nor deleted, while an absent one is
// still created. The .zRig file is the exception and is replaced all the same; a leave entry
// writes nothing.
TEST_F(Walks, UnrewritableItemsKeepWhatIsThere) {
  Make("<r rewritable='0'><file name='keep.txt' op='update'/><file name='new.txt' op='create'/>"
       "<file name='x.zRig' op='update'/><file name='gone.txt' op='delete'/><file name='l.txt' op='leave'/></r>");
  for (const char* name : {"keep.txt", "x.zRig", "gone.txt"}) folders.dir.Write(std::string("t/walk/") + name, "old");
  Walk();
  EXPECT_EQ(At("keep.txt"), "old");
  EXPECT_EQ(At("new.txt"), "new new.txt");
  EXPECT_EQ(At("x.zRig"), "new x.zRig");
  EXPECT_EQ(At("gone.txt"), "old");
  EXPECT_FALSE(fs::exists(target + "/l.txt"));
  EXPECT_EQ(context.doneFiles, 3);  // new, x.zRig and the delete entry
}

TEST_F(Walks, UninstallKeepsPresetsAndFoldersWithForeignFiles) {
  Make("<r><file name='MyPresets.txt' op='create'/><file name='other.txt' op='leave'/>"
       "<dir name='d' op='create'><file name='in.txt' op='create'/></dir></r>");
  for (const char* name : {"MyPresets.txt", "other.txt", "d/in.txt", "d/foreign"})
    folders.dir.Write(std::string("t/walk/") + name, "x");
  options.uninstall = 1;
  Walk();
  EXPECT_TRUE(fs::exists(target + "/MyPresets.txt"));
  EXPECT_FALSE(fs::exists(target + "/other.txt"));
  EXPECT_FALSE(fs::exists(target + "/d/in.txt"));
  EXPECT_TRUE(fs::exists(target + "/d/foreign"));
}

TEST_F(Walks, SilentRecoveries) {
  Make("<r><file name='blocked' op='create'/><file name='Bank.presets' op='create'/></r>");
  folders.dir.Write("t/walk/Bank.presets", "<u><broken");
  runContext.silentMode = true;
  // A corrupt presets file of the user stays as it is.
  Walk();
  EXPECT_EQ(At("Bank.presets"), "<u><broken");
  EXPECT_TRUE(folders.Logged("is corrupt, leaving it as it is."));
  // A file that cannot be written is tried 20 times, 500 ms apart, then the run ends.
  fs::remove(target + "/blocked");
  fs::create_directories(target + "/blocked/inside");
  const int64_t slept = clock.SleptMs();
  try {
    Walk();
    ADD_FAILURE() << "went on";
  } catch (const ZException& e) {
    // rfind with position 0 matches only at the start, so this tests a prefix: the system's own
    // words after "Details: " are left open.
    EXPECT_EQ(S(e.message).rfind("Could not rewrite file " + target + "/blocked. Details: ", 0), 0u) << S(e.message);
  }
  // Twenty tries have 19 pauses between them, 9500 ms in all, with none after the last. The time
  // is the fake clock's, so the test does not really wait.
  EXPECT_EQ(clock.SleptMs() - slept, 19 * 500);
  EXPECT_EQ(Count("ERROR: Could not rewrite file!"), 1);  // told once, not once per attempt
  EXPECT_TRUE(fs::is_directory(target + "/blocked/inside"));
}

TEST_F(Walks, LockedFilesMoveAsideToTheFirstFreeName) {
  // An empty definition: Make is needed here only for the target folder.
  Make("<r/>");
  folders.dir.Write("t/walk/x.dll", "in use");
  // A folder with content stands in for an old copy still in use, since it cannot be deleted like
  // a file. The first name is therefore taken, and the next one tried is x.dll.kvnold1.
  folders.dir.Write("t/walk/x.dll.kvnold/held", "");  // an older copy that cannot go
  EXPECT_TRUE(MoveLockedFileAside(context, U(target + "/x.dll")));
  EXPECT_FALSE(fs::exists(target + "/x.dll"));
  EXPECT_TRUE(folders.Logged("moved it aside to " + target + "/x.dll.kvnold1."));
  folders.dir.Write("t/walk/y.dll", "in use");
  // Takes all 20 names, .kvnold and .kvnold1 to .kvnold19. With no free name left the move reports
  // false and must leave y.dll in its place.
  for (int i = 0; i < 20; ++i)
    folders.dir.Write("t/walk/y.dll.kvnold" + (i ? std::to_string(i) : std::string()) + "/held", "");
  EXPECT_FALSE(MoveLockedFileAside(context, U(target + "/y.dll")));
  EXPECT_TRUE(fs::exists(target + "/y.dll"));
  EXPECT_TRUE(folders.Logged("aside, too many old copies are still in use."));
}

// A caret is refused only when it is the whole name, and a slash is fine inside a name but not at
// its start. The colon is refused although Linux itself would allow it in a file name.
TEST(ItemNames, SafeNamesOnly) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {{"", false}, {"^", false}, {".", false}, {"../x", false}, {"/x", false}, {"a:b", false},
               {"^x", true},  {"a/b.dll", true}, {"Eq.vst3", true}};
  for (const Case& c : cases) EXPECT_EQ(IsValidItemName(U(c.name)), c.valid) << c.name;
}

}  // namespace
