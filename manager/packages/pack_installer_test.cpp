// The drum pack and product installers on real packs in a temporary data folder:
// the drum pack made by `kvtool pack`, the product by the library packer.
#include "manager/packages/pack_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "data/data_file.h"
#include "data/large_library.h"
#include "io/file_stream.h"
#include "io/hash_stream.h"
#include "manager/packages/package_testing.h"
#include "io/file.h"
#include "io/memory_stream.h"
#include "data/standard_folders.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/program_child.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

namespace fs = std::filesystem;
using kv::packages_internal::ReadXmlText;


// Built by another target, so it may be absent; the drum pack tests check for it and skip.
std::string Kvtool() {
  return std::string(KV_BINARY_DIR) + "/tools/kvtool";
}

// Records what the installers show.
class RecordingDisplay final : public ZAddonDisplay {
 public:
  // The three answers are true, so this display offers a label, a window and a bar of its own.
  // ZQuestionsAddonDisplay, used by the product tests, covers the opposite case.
  bool HasLabel() const override { return true; }
  bool HasProgressWindow() const override { return true; }
  bool HasProgressBar() const override { return true; }
  void SetText(const ZString& text, bool) override { texts.push_back(text.ToUtf8()); }
  // Absolute values replace the position here, while AddProgress moves it on from wherever it
  // stands.
  void SetWindowProgress(const ZString&, int64_t position, int64_t maximum) override {
    windowPosition = position;
    windowMaximum = maximum;
  }
  void SetWindowLine(const ZString&) override {}
  void SetBarProgress(int64_t, int64_t) override {}
  void AddProgress(int64_t amount) override { windowPosition += amount; }
  void OpenTemporaryWindow(const ZString&) override {}
  void CloseTemporaryWindow() override {}
  // A non-null pointer is enough, as nothing here looks behind it.
  void* ProgressControl() override { return this; }

  std::vector<std::string> texts;
  int64_t windowPosition = 0;
  int64_t windowMaximum = 0;
};

// Turns a throwing call into its message, so a test can compare text. An empty result means
// nothing was thrown. Exceptions other than ZException pass through and fail the test.
std::string Message(const std::function<void()>& call) {
  try {
    call();
  } catch (const ZException& e) {
    return e.message.ToUtf8();
  }
  return "";
}

class PackInstallerTest : public testing::Test {
 protected:
  // The sample root outlives a single test, so it is cleared both before and after; a root left by
  // one test would keep the next from asking for a folder. The factory path sends drum packs into
  // the temporary folder instead of a real installation.
  void SetUp() override {
    SetSampleRoot(ZString());
    WriteRabbeckFactoryPath(U(dir() / "factory"));
  }
  void TearDown() override { SetSampleRoot(ZString()); }

  kvtest::TempDir& dir() { return isolated_.dir; }
  std::string Data(const std::string& name) { return dir() / ("data/Vantrosk/" + name); }

  // A drum pack of three files (2.5 MiB in all, so the test reads several blocks).
  std::string MakePack() {
    // 2621440 is 2.5 * 1024 * 1024. The term i * 7 repeats every 256 bytes; i >> 11 shifts the
    // pattern by one every 2048 bytes, so neighbouring stretches differ: byte 0 is 0, byte 2048 is
    // 14336 + 1, which is 1 after the cast.
    std::string big(2621440, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 11));
    // The pack is made from "kit", so the names stored in it start at "Kit/" and the samples land
    // in factory/Kit.
    dir().Write("kit/Kit/kick.wav", big);
    dir().Write("kit/Kit/snare.wav", "snare");
    dir().Write("kit/readme.txt", "read me");
    const std::string pack = dir() / "dl/Vintage.rabbeckpack";
    fs::create_directories(dir() / "dl");
    // An EXPECT does not stop the helper, so after a failed run the path is still returned and the
    // caller fails later on the missing pack.
    EXPECT_EQ(kvtest::RunProgram({Kvtool(), "pack", dir() / "kit", pack, "--flags", "0"}), 0);
    return pack;
  }

  // The order of these members matters. The questions must exist before the override takes their
  // address, and since members are destroyed in reverse, the override goes before the object it
  // points to.
  kvtest::IsolatedFolders isolated_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answerer_{g_questionsSlot, &questions_};
};

TEST(InstrumentGroups, TheSevenGroupsInTheirOrder) {
  // Comparing whole vectors checks the names, their order and their count in one step.
  std::vector<std::string> names;
  for (const ZString& name : InstrumentGroupNames()) names.push_back(name.ToUtf8());
  EXPECT_EQ(names, (std::vector<std::string>{"Envelope", "Attack", "Note", "Controllers", "Main controllers",
                                              "Special", "Custom"}));
}

TEST_F(PackInstallerTest, FactoryFolderComesFromTheConfigurationFile) {
  ZDataItem config;
  // SetUp has already written this file through WriteRabbeckFactoryPath, so the test reads back
  // what that call stored.
  LoadDataTreeFromFile(config, U(Data("RabbeckConfig.xml")));
  EXPECT_EQ(config.Name().ToUtf8(), "RabbeckConfig");
  EXPECT_EQ(ReadRabbeckConfig().ToUtf8(), dir() / "factory");
  // Removing the file forces the fallback that the next check covers.
  fs::remove(Data("RabbeckConfig.xml"));
  // Without the file: "Rabbeck" in the program files folder's parent, also when that
  // parent is the root (as root the program files folder is "/opt").
  const fs::path programs = GetStandardFolder(kFolderPrograms).ToUtf8();
  // Joining through fs::path avoids a doubled slash at the root: "/opt" has the parent "/", and
  // the result is "/Rabbeck".
  EXPECT_EQ(ReadRabbeckConfig().ToUtf8(), (programs.parent_path() / "Rabbeck").string());
}

TEST_F(PackInstallerTest, DrumPackWithItsChecksumInstallsAndIsLogged) {
  if (!fs::exists(Kvtool())) GTEST_SKIP() << "kvtool is not built";
  const std::string pack = MakePack();
  const std::string bytes = dir().Read("dl/Vintage.rabbeckpack");
  // The digest covers the finished pack file, not the files inside it.
  ZString digest = Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size()));
  std::string lower = digest.ToUtf8();
  // Lower case here and the "\r\n" below check that a checksum file written in another style is
  // accepted. The cast to unsigned char is needed because std::tolower is undefined for negative
  // values.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The checksum file has the digest on its first line and the pack's size in bytes on its second.
  dir().Write("dl/Vintage.rabbeckpack.md5", lower + "\r\n" + std::to_string(bytes.size()) + "\n");

  RecordingDisplay display;
  InstallRabbeckPack(display, U(pack), U("Vintage Kit"), false);
  // The first text is the test, so the checksum is handled before the installation is announced.
  EXPECT_EQ(display.texts.front(), "Testing pack Vintage.rabbeckpack");
  EXPECT_NE(std::find(display.texts.begin(), display.texts.end(), "Installing pack Vintage.rabbeckpack"),
            display.texts.end());
  EXPECT_EQ(dir().Read("factory/Kit/snare.wav"), "snare");
  EXPECT_EQ(fs::file_size(dir() / "factory/Kit/kick.wav"), 2621440u);

  ZDataItem log;
  // The log takes the pack's full file name and adds ".xml", so the pack's own extension stays in
  // it.
  LoadDataTreeFromFile(log, U(Data("InstalledProducts/Vintage.rabbeckpack.xml")));
  EXPECT_EQ(log.Name().ToUtf8(), "Installation");
  EXPECT_EQ(log.GetAttributeText(ZHashedKey("type"), ZString()).ToUtf8(), "Rabbeck");
  EXPECT_EQ(log.GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8(), "Vintage Kit");
  ZDataItem* part = log.FindSubItem(ZString("Rabbeck"));
  // Stops the test here, as the next lines follow the pointer.
  ASSERT_NE(part, nullptr);
  // The sizes of kick.wav, "snare" (5) and "read me" (7) add up to 2621452; the readme counts as a
  // file too.
  EXPECT_EQ(part->FindAttribute(ZHashedKey("size"))->AsInt64(), 2621440 + 5 + 7);
  EXPECT_EQ(part->FindAttribute(ZHashedKey("count"))->AsInt(), 3);
}

TEST_F(PackInstallerTest, ABadChecksumFailsBeforeAnythingIsInstalled) {
  if (!fs::exists(Kvtool())) GTEST_SKIP() << "kvtool is not built";
  const std::string pack = MakePack();
  const std::string bytes = dir().Read("dl/Vintage.rabbeckpack");
  const std::string good = Md5Hex(bytes.data(), static_cast<int64_t>(bytes.size())).ToUtf8();
  const std::string size = std::to_string(bytes.size());
  // The installer wraps each failure in this text, with the pack's full path, and the case's own
  // message follows.
  const std::string prefix = "Error installing pack '" + pack + "'.\n\n";
  struct Case {
    std::string md5File;
    bool skipTest;
    std::string message;
  };
  // Has the 32 characters of an MD5 in hex, so the comparison fails on its value and not on its
  // length.
  const std::string wrong(32, '0');
  // Each row spoils one thing: the digest, the size by one byte, a size line without digits that
  // reads as 0, and a file that ends after the digest. The last gives the stream's own message, as
  // there is no size to compare.
  const Case cases[] = {
      {wrong + "\n" + size + "\n", false,
       "Rabbeck pack is corrupt, MD5 does not match, should be " + wrong + " but is " + good + "."},
      // A published checksum is checked even when the caller asks to skip the test.
      {wrong + "\n" + size + "\n", true,
       "Rabbeck pack is corrupt, MD5 does not match, should be " + wrong + " but is " + good + "."},
      {good + "\n" + std::to_string(bytes.size() + 1) + "\n", false,
       "Rabbeck pack is corrupt, size should be " + std::to_string(bytes.size() + 1) + " but is " + size + "."},
      {good + "\n" + "junk\n", false, "Rabbeck pack is corrupt, size should be 0 but is " + size + "."},
      {good, false, "Could not load a line from stream."},
  };
  for (const Case& c : cases) {
    // Overwrites the checksum of the case before; the pack itself stays the same throughout.
    dir().Write("dl/Vintage.rabbeckpack.md5", c.md5File);
    RecordingDisplay display;
    EXPECT_EQ(Message([&] { InstallRabbeckPack(display, U(pack), U("Vintage Kit"), c.skipTest); }),
              prefix + c.message);
    // A failed check must leave neither samples nor a log, or a broken pack would look installed.
    EXPECT_FALSE(fs::exists(dir() / "factory/Kit")) << c.message;
    EXPECT_FALSE(fs::exists(Data("InstalledProducts/Vintage.rabbeckpack.xml"))) << c.message;
  }
  // Without a checksum file the pack is installed untested.
  fs::remove(dir() / "dl/Vintage.rabbeckpack.md5");
  RecordingDisplay display;
  InstallRabbeckPack(display, U(pack), U("Vintage Kit"), false);
  // With no checksum the "Testing pack" text is missing, so this one comes first.
  EXPECT_EQ(display.texts.front(), "Installing pack Vintage.rabbeckpack");
  EXPECT_TRUE(fs::exists(Data("InstalledProducts/Vintage.rabbeckpack.xml")));
}

// A product library: the plug-in id, a preset tree, devices and samples.
std::string MakeProduct(kvtest::TempDir& dir, const std::string& pluginId, bool withContent) {
  // Writes the source files, builds the tree that describes them and packs both into dl/. An empty
  // id leaves the attribute out, and withContent = false gives a root without parts.
  dir.Write("prod/dev/Lead.dev", "lead device");
  dir.Write("prod/dev/Lead.presets", "package presets");
  dir.Write("prod/smp/a.wav", "wave");
  ZDataItem root("Library");
  if (!pluginId.empty()) root.SetAttribute(ZHashedKey("PluginID"), ZVariant(U(pluginId)));
  if (withContent) {
    // The extra blanks in the first name are deliberate: the product test expects "Warm Pad" after
    // installation.
    ReadXmlText(*root.AddSubItem(ZString("Presets")),
                "<Presets><Directory Name=\"Factory\"><preset name=\"  Warm   Pad \" a=\"1\"/>"
                "<preset name=\"Mine\" a=\"2\"/></Directory></Presets>");
    ZDataItem* devices = root.AddSubItem(ZString("Devices"));
    // A folder entry has only a target path and no source file.
    devices->AddSubItem(ZString("dir"))->SetAttribute(ZHashedKey("path"), ZVariant(U("Leads")));
    ZDataItem* file = devices->AddSubItem(ZString("file"));
    // "path" is the target below the device folder, "srcpath" the place of the bytes below "prod".
    file->SetAttribute(ZHashedKey("path"), ZVariant(U("Leads/Lead.dev")));
    file->SetAttribute(ZHashedKey("srcpath"), ZVariant(U("dev/Lead.dev")));
    file = devices->AddSubItem(ZString("file"));
    file->SetAttribute(ZHashedKey("path"), ZVariant(U("Leads/Lead.presets")));
    file->SetAttribute(ZHashedKey("srcpath"), ZVariant(U("dev/Lead.presets")));
    ZDataItem* samples = root.AddSubItem(ZString("Samples"));
    file = samples->AddSubItem(ZString("file"));
    file->SetAttribute(ZHashedKey("path"), ZVariant(U("Strings/a.wav")));
    file->SetAttribute(ZHashedKey("srcpath"), ZVariant(U("smp/a.wav")));
  }
  // The id becomes part of a file name, so "/" and "." are replaced: "../x" gives
  // "___xPack.zproduct", which stays inside dl/.
  std::string stem = pluginId.empty() ? std::string("Quenvar") : pluginId;
  for (char& c : stem)
    if (c == '/' || c == '.') c = '_';
  const std::string path = dir / ("dl/" + stem + "Pack.zproduct");
  fs::create_directories(dir / "dl");
  ZFileStream out(U(path), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  OpenLibrarySourceFile opener;
  ZLargeResourceLibrary::WriteFiles(U(dir / "prod"), root, out, opener, nullptr, 0, 0);
  // Closed before the path is returned, so the installer opens a complete file.
  out.Close();
  return path;
}

TEST_F(PackInstallerTest, ProductGoesToItsFoldersAndMergesPresets) {
  // With a root already set, the installer has no need to ask for the sample folder.
  SetSampleRoot(U(dir() / "samples"));
  // The user's own preset of the same name survives; a first install has no file at all.
  const std::string product = MakeProduct(dir(), "", true);
  ZQuestionsAddonDisplay display;
  InstallQuenvarProduct(nullptr, U(product), display, U("Strings"));

  // A product without an id gets the Quenvar folder, preset file and log entries.
  EXPECT_EQ(dir().Read("data/Vantrosk/QuenvarInstruments/Leads/Lead.dev"), "lead device");
  EXPECT_EQ(dir().Read("samples/Strings/a.wav"), "wave");
  ZDataItem presets;
  LoadDataTreeFromFile(presets, U(Data("Quenvar.presets")));
  ZDataItem* factory = presets.FindSubItem(ZString("Directory"));
  ASSERT_NE(factory, nullptr);
  // Both presets of the "Factory" directory arrive; the first has its blanks trimmed and its inner
  // runs reduced to one.
  EXPECT_EQ(factory->SubItemCount(), 2);
  EXPECT_EQ(factory->FirstSubItem()->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8(), "Warm Pad");
  // Without label, window or bar the installation reported through a window of its own.
  ASSERT_FALSE(questions_.progress.empty());
  EXPECT_EQ(questions_.progress.front(), "Installing presets 0/1");
  // Compares only the last four characters, so the text before the counter is left open. The text
  // must have at least four, or the start position would wrap round.
  EXPECT_EQ(questions_.progress.back().substr(questions_.progress.back().size() - 4), " 0/0");

  ZDataItem log;
  LoadDataTreeFromFile(log, U(Data("InstalledProducts/QuenvarPack.zproduct.xml")));
  EXPECT_EQ(log.GetAttributeText(ZHashedKey("type"), ZString()).ToUtf8(), "Quenvar");
  EXPECT_EQ(log.GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8(), "Strings");
  EXPECT_NE(log.FindSubItem(ZString("Quenvar")), nullptr);
  EXPECT_NE(log.FindSubItem(ZString("Samples")), nullptr);
  // The product had no id, so the log must not invent one.
  EXPECT_EQ(log.FindAttribute(ZHashedKey("PluginID")), nullptr);
}

TEST_F(PackInstallerTest, OtherProductsLogTheirDevicesWithTheirId) {
  SetSampleRoot(U(dir() / "samples"));
  // Two ids show that the device folder depends on the product: Ostrix uses a nested
  // "ActivePresets" folder, Torvane one named after itself.
  for (const char* id : {"Ostrix", "Torvane"}) {
    const std::string product = MakeProduct(dir(), id, true);
    ZQuestionsAddonDisplay display;
    InstallQuenvarProduct(nullptr, U(product), display, U(id));
    ZDataItem log;
    LoadDataTreeFromFile(log, U(Data("InstalledProducts/" + std::string(id) + "Pack.zproduct.xml")));
    // Here the device part is logged as "Devices", where the product without an id has "Quenvar".
    EXPECT_EQ(log.FindSubItem(ZString("Quenvar")), nullptr) << id;
    EXPECT_NE(log.FindSubItem(ZString("Devices")), nullptr) << id;
    EXPECT_EQ(log.GetAttributeText(ZHashedKey("PluginID"), ZString()).ToUtf8(), id);
    EXPECT_TRUE(fs::exists(Data(std::string(id) + ".presets"))) << id;
  }
  EXPECT_EQ(dir().Read("data/Vantrosk/Vantrosk Ostrix/ActivePresets/Leads/Lead.dev"), "lead device");
  EXPECT_EQ(dir().Read("data/Vantrosk/TorvaneDevices/Leads/Lead.dev"), "lead device");
}

TEST_F(PackInstallerTest, ProductFailuresPassUnchanged) {
  // No sample root and the folder choice cancelled (as in a silent run).
  const std::string product = MakeProduct(dir(), "", false);
  // The answers are used in order: the empty path cancels the first installation's question, and
  // the second path answers the next installation's.
  questions_.paths = {"", dir() / "samples"};
  ZQuestionsAddonDisplay display;
  EXPECT_EQ(Message([&] { InstallQuenvarProduct(nullptr, U(product), display, U("x")); }),
            "Sample root folder needs to be specified first.");
  EXPECT_NE(questions_.asked.front().find("Sample root folder hasn't been selected yet"), std::string::npos);
  // Chosen: the product without content writes a log of the root alone.
  InstallQuenvarProduct(nullptr, U(product), display, U("x"));
  // The chosen folder is kept as the sample root, not just used for this one product.
  EXPECT_EQ(GetSampleRoot().ToUtf8(), dir() / "samples");
  ZDataItem log;
  LoadDataTreeFromFile(log, U(Data("InstalledProducts/QuenvarPack.zproduct.xml")));
  EXPECT_EQ(log.SubItemCount(), 0);
  // A plug-in id that is not a plain name names no folder.
  const std::string bad = MakeProduct(dir(), "../x", true);
  // Only part of the message is compared, so its remaining words may change.
  EXPECT_NE(Message([&] { InstallQuenvarProduct(nullptr, U(bad), display, U("x")); }).find("Invalid plugin id"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir() / "data/Vantrosk/x.presets"));
}

// Takes the place of the real merger and records each call. It writes nothing, so a target that
// changes in the test was changed by the installer itself.
class RecordingMerger final : public ZPresetMerger {
 public:
  void MergePresetFile(void* control, const ZString& targetPath, ZMemoryStream& source, const ZDateTime&,
                       const ZString&) override {
    // The installer must pass a control even when its own first argument is null, as in this test.
    EXPECT_NE(control, nullptr);
    targets.push_back(targetPath.ToUtf8());
    // The bytes are copied into a string, so they remain after the caller's stream is gone.
    sources.push_back(std::string(reinterpret_cast<const char*>(source.Data()), size_t(source.GetSize())));
  }
  std::vector<std::string> targets, sources;
};

TEST_F(PackInstallerTest, ExistingDevicePresetsAreMergedOthersOverwritten) {
  RecordingMerger merger;
  // Registered for this test only; declared after the merger, it is destroyed before it.
  ZSlot<ZPresetMerger>::Override registered(g_presetMergerSlot, &merger);
  SetSampleRoot(U(dir() / "samples"));
  const std::string product = MakeProduct(dir(), "", true);
  // Three old files for three outcomes: the device is overwritten, its presets go to the merger,
  // and the presets file among the samples, which the package does not hold, causes no merge.
  dir().Write("data/Vantrosk/QuenvarInstruments/Leads/Lead.dev", "old");
  dir().Write("data/Vantrosk/QuenvarInstruments/Leads/Lead.presets", "user presets");
  dir().Write("samples/Strings/a.presets", "not a device");
  ZQuestionsAddonDisplay display;
  InstallQuenvarProduct(nullptr, U(product), display, U("Strings"));
  EXPECT_EQ(dir().Read("data/Vantrosk/QuenvarInstruments/Leads/Lead.dev"), "lead device");
  // Unchanged because the recording merger writes nothing, which shows that the installer did not
  // overwrite the file first.
  EXPECT_EQ(dir().Read("data/Vantrosk/QuenvarInstruments/Leads/Lead.presets"), "user presets");
  ASSERT_EQ(merger.targets.size(), 1u);
  EXPECT_EQ(merger.targets[0], Data("QuenvarInstruments/Leads/Lead.presets"));
  EXPECT_EQ(merger.sources[0], "package presets");
}

TEST(ParseLeadingInteger, Table) {
  struct Case {
    const char* text;
    int64_t value;
  };
  // Reading stops at the first character that is not a digit, and no digits give 0. The long run
  // of nines keeps its first 18 digits, as 19 nines would no longer fit into int64_t.
  for (Case c : {Case{"123", 123}, Case{"-45x", -45}, Case{"", 0}, Case{"x1", 0}, Case{"7 8", 7},
                 Case{"99999999999999999999", 999999999999999999}}) {
    EXPECT_EQ(ParseLeadingInteger(U(c.text)), c.value) << c.text;
  }
}

}  // namespace
