// Installation logs read back, queued for uninstallation and undone, in a
// temporary data folder with a product installed by the real installer.
#include "manager/packages/installation_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "data/large_library.h"
#include "io/file_stream.h"
#include "manager/packages/addon_actions.h"
#include "manager/packages/pack_installer.h"
#include "manager/packages/package_testing.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

namespace fs = std::filesystem;
using kv::packages_internal::ReadXmlText;


// An absent attribute gives the same empty text as an empty one.
std::string Text(const ZDataItem& item, const char* key) {
  return item.GetAttributeText(ZHashedKey(key), ZString()).ToUtf8();
}

// The base of the tests below: folders of their own, scripted answers and a model with two
// products. Members are built in declaration order and destroyed in reverse, so the folders
// outlast everything else, the questions outlast the override that points at them, and the run
// context exists before the model that is constructed from it.
class InstallationLogTest : public testing::Test {
 protected:
  InstallationLogTest() {
    SetSampleRoot(U(dir() / "samples"));
    runContext.userDataFolder = U(dir() / "data/Vantrosk");
    // The first product's visible name differs from its plain name and holds an escaped ampersand.
    // The questions checked later must show the visible name.
    ReadXmlText(model_.productList,
                "<list><item name=\"Strings\" namevisual=\"Strings &amp; Co\" url=\"a/Strings.zproduct\"/>"
                "<item name=\"Other\" url=\"a/Other.zproduct\"/></list>");
    model_.CreateAddonItems();
  }
  // The sample root is set through a free function and is not a member of the fixture, so it is
  // reset here; otherwise a later test would start with a folder that is already gone.
  ~InstallationLogTest() override { SetSampleRoot(ZString()); }

  kvtest::TempDir& dir() { return isolated_.dir; }
  std::string Logs(const std::string& name = "") { return dir() / ("data/Vantrosk/InstalledProducts/" + name); }
  std::string Devices(const std::string& name) { return dir() / ("data/Vantrosk/QuenvarInstruments/" + name); }

  // Installs a product with two devices in a folder of their own and one sample.
  void InstallStrings() {
    dir().Write("prod/a.dev", "a");
    dir().Write("prod/b.dev", "b");
    dir().Write("prod/s.wav", "s");
    ZDataItem root("Library");
    ZDataItem* devices = root.AddSubItem(ZString("Devices"));
    // The path is the place below the device folder after installation, and srcpath is the place
    // in the source folder. For "Strings/Deep/b.dev" the source is plain "b.dev", so the installer
    // has to create both folders.
    for (const char* name : {"Strings/a.dev", "Strings/Deep/b.dev"}) {
      ZDataItem* file = devices->AddSubItem(ZString("file"));
      file->SetAttribute(ZHashedKey("path"), ZVariant(U(name)));
      file->SetAttribute(ZHashedKey("srcpath"), ZVariant(U(fs::path(name).filename().string())));
    }
    ZDataItem* sample = root.AddSubItem(ZString("Samples"))->AddSubItem(ZString("file"));
    sample->SetAttribute(ZHashedKey("path"), ZVariant(U("Strings/s.wav")));
    sample->SetAttribute(ZHashedKey("srcpath"), ZVariant(U("s.wav")));
    fs::create_directories(dir() / "dl");
    {
      // The stream has a block of its own so that the library is closed before the installer opens
      // it.
      ZFileStream out(U(dir() / "dl/Strings.zproduct"), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
      OpenLibrarySourceFile opener;
      ZLargeResourceLibrary::WriteFiles(U(dir() / "prod"), root, out, opener, nullptr, 0, 0);
    }
    ZQuestionsAddonDisplay display;
    InstallQuenvarProduct(nullptr, U(dir() / "dl/Strings.zproduct"), display, U("Strings"));
  }

  kvtest::IsolatedFolders isolated_;
  ZScriptedQuestions questions_;
  ZSlot<ZQuestions>::Override answerer_{g_questionsSlot, &questions_};
  ZRunContext runContext;
  ZManagerModel model_{runContext};
};

TEST_F(InstallationLogTest, HeadersAreReadFromEveryReadableLog) {
  fs::create_directories(Logs());
  // The bad entity stands behind the root tag. Reading only the header never reaches it, so this
  // log still counts as readable.
  dir().Write("data/Vantrosk/InstalledProducts/a.xml",
              "<?xml version=\"1.0\"?><!-- x --><Installation type=\"Rabbeck\" name=\"Kit A\"><Rabbeck>"
              "<file>broken &bad; entity</file></Rabbeck></Installation>");
  dir().Write("data/Vantrosk/InstalledProducts/b.rabbeckpack.xml", "<Installation type=\"Rabbeck\"/>");
  // The root tag after the first 8,192 bytes: the log is loaded whole and keeps only its root.
  dir().Write("data/Vantrosk/InstalledProducts/c.xml", "<!--" + std::string(9000, ' ') +
                                                           "--><Installation name=\"Late\"><Rabbeck><file>f</file>"
                                                           "</Rabbeck></Installation>");
  // This root tag never ends, so the file gives no record and no name.
  dir().Write("data/Vantrosk/InstalledProducts/d.xml", "<Installation name=\"unclosed\" ");
  dir().Write("data/Vantrosk/InstalledProducts/notes.txt", "<Installation name=\"Not a log\"/>");

  ZDataItemArray records;
  ZStringArray names;
  LoadInstallationLogs(records, names);
  // Of the five files, a, b and c become records; d has no complete root tag and notes.txt is not
  // an XML file by its name.
  ASSERT_EQ(records.Count(), 3);
  ASSERT_EQ(names.Count(), 3);
  std::vector<std::string> seen;
  for (int32_t i = 0; i < records.Count(); ++i) {
    seen.push_back(names[i].ToUtf8() + "=" + Text(*records[i], "name") + "/" +
                   std::to_string(records[i]->SubItemCount()));
  }
  // Folder listings come in no fixed order, so the results are sorted before they are compared.
  // The number after the slash is the count of subitems: 0 for c.xml too, although that log was
  // loaded whole.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"a.xml=Kit A/0", "b.rabbeckpack.xml=b.rabbeckpack/0", "c.xml=Late/0"}));
}

TEST_F(InstallationLogTest, MoveToPassesOwnershipAndRefusesABadIndex) {
  ZDataItemArray from, to;
  from.Add(new ZDataItem("a"));
  from.Add(new ZDataItem("b"));
  from.MoveTo(0, to);
  ASSERT_EQ(to.Count(), 1);
  EXPECT_EQ(to[0]->Name().ToUtf8(), "a");
  EXPECT_EQ(from[0]->Name().ToUtf8(), "b");
  try {
    // After the first move "b" has slid from index 1 to index 0 and the list holds one record, so
    // index 1 is now just past the end.
    from.MoveTo(1, to);
    FAIL();
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Index out of range.");
  }
}

TEST_F(InstallationLogTest, UninstallRemovesExactlyWhatWasLogged) {
  InstallStrings();
  ASSERT_TRUE(fs::exists(Logs("Strings.zproduct.xml")));
  ASSERT_EQ(dir().Read("data/Vantrosk/QuenvarInstruments/Strings/Deep/b.dev"), "b");
  // This file is not in the log. It must survive, and with it the "Strings" folder that holds it.
  dir().Write("data/Vantrosk/QuenvarInstruments/Strings/mine.dev", "the user's");

  ZAddonActions actions(model_);
  int wakes = 0;
  actions.wakeWorker = [&wakes] { ++wakes; };
  ZInstallItem& item = *model_.addonItems[0];
  questions_.answers = {1, 1};
  actions.UninstallAddon(item);
  EXPECT_EQ(questions_.asked.back(), "Do you really want to uninstall Strings & Co? Its files will be deleted.");
  EXPECT_TRUE(actions.uninstallQueue.Pending());
  EXPECT_EQ(wakes, 1);
  actions.UninstallAddon(item);
  EXPECT_EQ(questions_.asked.back(), "Strings & Co is waiting for its uninstallation already.");

  // The worker's step runs here on the test's own thread, so the results can be checked at once.
  // The return value counts entries that could not be removed, and 0 is also the condition for
  // deleting the log itself.
  EXPECT_EQ(UninstallQueuedAddons(actions.uninstallQueue), 0);
  EXPECT_FALSE(actions.uninstallQueue.Pending());
  EXPECT_FALSE(fs::exists(Devices("Strings/a.dev")));
  // "Deep" held only the logged b.dev, so it is empty after the removal and goes as well.
  EXPECT_FALSE(fs::exists(Devices("Strings/Deep")));
  EXPECT_EQ(dir().Read("data/Vantrosk/QuenvarInstruments/Strings/mine.dev"), "the user's");
  // The product's sample folder is empty and goes, but the sample root above it stays even though
  // nothing is left in it.
  EXPECT_FALSE(fs::exists(dir() / "samples/Strings"));
  EXPECT_TRUE(fs::is_directory(dir() / "samples"));
  EXPECT_FALSE(fs::exists(Logs("Strings.zproduct.xml")));

  // The log is gone: a third request finds no record (the name is escaped in rich text).
  actions.UninstallAddon(item);
  EXPECT_EQ(questions_.asked.back().rfind("<b>There is no installation record of Strings &amp; Co,", 0), 0u);
}

TEST_F(InstallationLogTest, LogEntriesOutsideTheirFolderAreRefused) {
  dir().Write("outside.txt", "keep");
  dir().Write("samples/inside.wav", "x");
  ZDataItem log;
  ReadXmlText(log,
              "<Installation name=\"Bad\"><Samples><file>../outside.txt</file><file>" + (dir() / "outside.txt") +
                  "</file><file>inside.wav</file><dir></dir><dir>..</dir></Samples>"
                  "<Unknown><file>x</file></Unknown></Installation>");
  // Only inside.wav names something below the sample root. The parent path and the full path both
  // lead to outside.txt, and the empty and ".." folder entries must not take the root itself or
  // its parent.
  const ZAddonRemoval removal = RemoveLoggedFiles(log);
  EXPECT_EQ(removal.filesRemoved, 1);
  EXPECT_EQ(removal.refused, 4);
  EXPECT_EQ(dir().Read("outside.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(dir() / "samples"));
  EXPECT_FALSE(fs::exists(dir() / "samples/inside.wav"));

  // A foreign product's devices are looked for in its own folder.
  dir().Write("data/Vantrosk/TorvaneDevices/t.dev", "t");
  // The same file name lies in both device folders with different contents, so a removal from the
  // wrong one would show. PluginID "Torvane" selects "TorvaneDevices".
  dir().Write("data/Vantrosk/QuenvarInstruments/t.dev", "q");
  ZDataItem devices;
  ReadXmlText(devices, "<Installation PluginID=\"Torvane\"><Devices><file>t.dev</file></Devices></Installation>");
  EXPECT_EQ(RemoveLoggedFiles(devices).filesRemoved, 1);
  EXPECT_FALSE(fs::exists(dir() / "data/Vantrosk/TorvaneDevices/t.dev"));
  EXPECT_EQ(dir().Read("data/Vantrosk/QuenvarInstruments/t.dev"), "q");
}

}  // namespace
