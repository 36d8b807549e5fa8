#include "manager/engine/components.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>

#include "app/elevation.h"
#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/standard_folders.h"
#include "manager/engine/engine_testing.h"
#include "manager/packages/manager_model.h"
#include "tests/support/isolated_folders.h"
#include "tests/support/stream_helpers.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

using kv::engine_internal::EngineFolders;

std::string S(const ZString& s) {
  return s.ToUtf8();
}
std::string Attr(const ZDataItem& item, const char* key) {
  return S(item.GetAttributeText(ZHashedKey(key), ZString("-")));
}

void ParseXml(ZDataItem& tree, std::string xml) {
  for (char& c : xml)
    if (c == '\'') c = '"';
  kvtest::MemoryOf s(xml);
  tree.ReadXml(s, false);
}

class FixedElevator final : public ZElevator {
 public:
  explicit FixedElevator(bool e) : elevated(e) {}
  bool IsElevated() override { return elevated; }
  int32_t RunElevated(const ZString&, const ZStringArray&) override { return kRefused; }
  bool elevated;
};

struct Components : ::testing::Test {
  EngineFolders folders;
  ZRunContext& runContext = folders.runContext;
  ZManagerModel model{runContext};
  ZComponentSelection run{model};
  std::string vst3, clap, aax, vst;

  void SetUp() override {
    vst = folders.dir / "vst";
    vst3 = folders.dir / "vst3";
    clap = folders.dir / "clap";
    aax = folders.dir / "aax";
    for (const std::string& f : {vst, vst3, clap, aax}) ZFile::CreatePathRecursive(U(f));
    model.AddPathPlaceholder(ZString("vst3plugins64"), U(vst3));
    model.AddPathPlaceholder(ZString("clapplugins64"), U(clap));
    model.AddPathPlaceholder(ZString("aaxplugins64"), U(aax));
    model.AddPathPlaceholder(ZString("data"), ZString("/d/{lib}"));
    model.AddPathPlaceholder(ZString("lib"), ZString("/lib"));
    model.currentPluginVersion = ZString("18.00.00");
  }
};

TEST_F(Components, DestinationsAreCheckedThenExpandedInPasses) {
  struct Case {
    const char* destination;
    const char* expected;  // null: refused
  } cases[] = {
      {"{data}", "/d//lib"},  // a value that names another placeholder settles in a second pass
      {"{VST3PLUGINS64}", "{VST3PLUGINS64}"},
      {"{clapplugins64}", nullptr},  // replaced below
      {"{userdata}", "{userdata}"},  // accepted, but not in this table
      {"{data}/sub", nullptr},
      {"{data64}", nullptr},
      {"", nullptr},
  };
  cases[2].expected = clap.c_str();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.destination);
    if (c.expected == nullptr) {
      try {
        ExpandDestinationPlaceholders(model, U(c.destination));
        ADD_FAILURE() << "accepted";
      } catch (const ZException& e) {
        EXPECT_EQ(S(e.message), "Invalid destination folder " + std::string(c.destination) + " in the installation data.");
      }
    } else {
      EXPECT_EQ(S(ExpandDestinationPlaceholders(model, U(c.destination))), c.expected);
    }
  }
  EXPECT_EQ(S(ExpandPlaceholders(model, U("{data}/sub"))), "/d//lib/sub");
  model.AddPathPlaceholder(ZString("a"), ZString("x{b}"));
  model.AddPathPlaceholder(ZString("b"), ZString("{a}"));
  // Values that name each other end: a key met inside its own value stays there.
  EXPECT_EQ(S(ExpandPlaceholders(model, U("{a}"))), "x{a}");
}

TEST(ComponentPlaceholders, PluginFoldersAreTheHostsOnesWhateverTheDefinitionSays) {
  EngineFolders folders;
  kvtest::IsolatedFolders isolated;
  // A definition that places them below Program Files.
  for (const char* xml : {"<d><directory id='vst3plugins64' default='{components64}/VST3' defaultprefix='{components64}'/>"
                          "<directory id='aaxplugins64' default='{components64}/Avid/Audio/Plug-Ins' "
                          "defaultprefix='{components64}'/></d>"}) {
    SCOPED_TRACE(xml);
    ZManagerModel model{folders.runContext};
    ParseXml(model.installationDefinition, xml);
    BuildPathPlaceholders(model);
    const std::string home = isolated.dir / "home", data = isolated.dir / "data";
    const bool root = ::geteuid() == 0;
    EXPECT_EQ(S(ExpandPlaceholders(model, U("{vst3plugins64}"))), root ? "/usr/local/lib/vst3" : home + "/.vst3");
    EXPECT_EQ(S(ExpandPlaceholders(model, U("{aaxplugins64}"))), data + "/Vantrosk/AAX");
  }
}

// Every standard folder kind names its placeholders, the last ("logs") included.
TEST(ComponentPlaceholders, EachStandardFolderKindGivesItsThreePlaceholders) {
  EngineFolders folders;
  kvtest::IsolatedFolders isolated;
  ZManagerModel model{folders.runContext};
  BuildPathPlaceholders(model);
  const struct {
    const char* id;
    int32_t kind;
  } cases[] = {{"data", kFolderGlobalData}, {"lib", kFolderGlobalLibrary}, {"download", kFolderDownloads},
               {"temp", kFolderTemp}, {"logs", kFolderUserTemp}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string folder = S(GetStandardFolder(c.kind));
    ASSERT_FALSE(folder.empty());
    for (const char* suffix : {"32", "", "64"})
      EXPECT_EQ(S(ExpandPlaceholders(model, U(std::string("{") + c.id + suffix + "}"))), folder) << suffix;
  }
}

TEST_F(Components, ClapNeedsKernel18) {
  ZDataItem copy("copy"), root("root");
  copy.SetAttribute(ZHashedKey("name"), ZVariant("Fx (CLAP)"));
  root.SetAttribute(ZHashedKey("name"), ZVariant("Fx (CLAP)"));
  struct Case {
    const char* version;
    bool unsupported;
  } cases[] = {{"", false}, {"18.00.00", false}, {"18.01.00", false}, {"18", false}, {"17.99.00", true},
               {"17.05.00", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EXPECT_EQ(IsUnsupportedClapItem(U(c.version), copy), c.unsupported);
    EXPECT_FALSE(IsUnsupportedClapItem(U(c.version), root));
  }
}

TEST_F(Components, PluginPackageSelectsFormatsAndFolders) {
  const char* xml =
      "<d name='Effects PLUGINS x64' windowsarmaaxonly='1' currentpath='/old'>"
      "<copy name='Shell (VST3) (CLAP)' destination='{vst3plugins64}'/>"
      "<copy name='Fx (AAX)' destination='{aaxplugins64}'/>"
      "<copy name='Fx (CLAP)' destination='{clapplugins64}'/>"
      "<copy name='Shell' destination='{data}/extra'/></d>";
  ZDataItem tree;
  ParseXml(tree, xml);
  run.formats.vst = run.formats.vst3 = run.formats.aax = run.formats.clap = true;
  run.vst3CustomFolder = ZString("/");
  UpdateSelectedComponentsAndPaths(run, tree, false);
  ZDataItem* c = tree.FirstSubItem();
  EXPECT_EQ(Attr(tree, "enabled"), "0");  // VST on, but no VST folder
  EXPECT_EQ(Attr(tree, "currentpath"), "/old");
  EXPECT_EQ(Attr(*c, "enabled"), "1");
  EXPECT_EQ(Attr(*c, "currentpath"), vst3);  // the unusable own folder falls back
  c = c->Next();
  EXPECT_EQ(Attr(*c, "currentpath"), aax);
  c = c->Next();
  EXPECT_EQ(Attr(*c, "currentpath"), clap);
  EXPECT_EQ(Attr(*c->Next(), "enabled"), "0");
  EXPECT_TRUE(folders.Logged("  The VST3 folder / is not used: "));

  // An old kernel: CLAP only when removing.
  model.currentPluginVersion = ZString("17.05.00");
  for (bool uninstalling : {false, true}) {
    ZDataItem t;
    ParseXml(t, xml);
    UpdateSelectedComponentsAndPaths(run, t, uninstalling);
    EXPECT_EQ(Attr(*t.FirstSubItem()->Next()->Next(), "enabled"), uninstalling ? "1" : "0");
  }
  EXPECT_TRUE(folders.Logged("  CLAP Enabled: 1 (not supported by kernel 17.05.00, not installed, removed if installed)"));

  // Native ARM packages with a CLAP kernel: only the AAX items stay.
  model.currentPluginVersion = ZString("18.00.00");
  model.nativeArmPackagesUsed = true;
  run.vstFolder = U(vst);
  ZDataItem arm;
  ParseXml(arm, xml);
  UpdateSelectedComponentsAndPaths(run, arm, false);
  EXPECT_EQ(Attr(arm, "enabled") + Attr(arm, "arm64x"), "01");
  c = arm.FirstSubItem();
  EXPECT_EQ(Attr(*c, "enabled") + Attr(*c, "arm64x"), "01");
  EXPECT_EQ(Attr(*c->Next(), "enabled") + Attr(*c->Next(), "arm64x"), "1-");
  EXPECT_EQ(Attr(*c->Next()->Next()->Next(), "arm64x"), "-");  // was not enabled

  ZDataItem bad;
  ParseXml(bad, "<d name='Plugins'><copy name='Fx (AAX)' destination='{aaxplugins64}/sub'/></d>");
  EXPECT_THROW(UpdateSelectedComponentsAndPaths(run, bad, false), ZException);
}

TEST_F(Components, OtherPackagesExpandEveryTarget) {
  ZDataItem tree;
  ParseXml(tree, "<d name='Plugin presets' destination='{data}'><copy destination='{lib}'/>"
                 "<copy windows='0' destination='{data}/x'/></d>");
  UpdateSelectedComponentsAndPaths(run, tree, false);
  EXPECT_EQ(Attr(tree, "enabled") + Attr(tree, "currentpath"), "1/d//lib");
  EXPECT_EQ(Attr(*tree.FirstSubItem(), "currentpath"), "/lib");
  EXPECT_EQ(Attr(*tree.LastSubItem(), "enabled") + Attr(*tree.LastSubItem(), "currentpath"), "1/d//lib/x");
}

TEST_F(Components, FormatChangeRules) {
  ZDataItem previous, item;
  ParseXml(previous, "<d><copy name='Fx (VST3)' enabled='1' currentpath='" + vst3 +
                         "'/><copy name='Fx (AAX)' enabled='1' currentpath=''/><copy name='Fx' enabled='1'/></d>");
  ZFormatChangeContext context{run, &previous, nullptr, 0};
  ZDataItem* vst3Old = FindCopyItemByName(previous, U("fx (vst3)"));
  ASSERT_NE(vst3Old, nullptr);

  ParseXml(item, "<copy name='Fx (VST3)' enabled='1' currentpath='" + vst3 + "'/>");
  SelectItemForFolderChange(context, item, vst3Old, true);
  EXPECT_EQ(Attr(item, "enabled"), "0");  // same folder: nothing to do
  ParseXml(item, "<copy name='Fx (VST3)' enabled='1' currentpath='" + clap + "'/>");
  SelectItemForFolderChange(context, item, vst3Old, true);
  EXPECT_EQ(Attr(item, "enabled"), "1");
  EXPECT_EQ(context.counter, 1);

  ZDataItem plain;
  ParseXml(plain, "<copy name='Fx' enabled='0'/>");
  KeepUncheckedFormatItem(context, plain, FindCopyItemByName(previous, U("Fx")), &plain);
  EXPECT_EQ(Attr(plain, "enabled"), "0");
  ZDataItem unchecked;
  ParseXml(unchecked, "<copy name='Fx (AAX)' enabled='0' destination='{aaxplugins64}'/>");
  KeepUncheckedFormatItem(context, unchecked, FindCopyItemByName(previous, U("Fx (AAX)")), &unchecked);
  EXPECT_EQ(Attr(unchecked, "enabled") + Attr(unchecked, "currentpath"), "1" + aax);
  EXPECT_EQ(context.counter, 2);
}

TEST_F(Components, UninstallDefinitionPlaceAndTrust) {
  run.userUninstallFolder = U(folders.dir / "user/Uninstall");
  const std::string shared = folders.dir / "shared/Uninstall/Fx.state";
  const std::string user = folders.dir / "user/Uninstall/Fx.state";
  {
    FixedElevator elevated(true);
    ZSlot<ZElevator>::Override use(g_elevatorSlot, &elevated);
    EXPECT_EQ(S(GetUninstallDefinitionPath(run, U("Fx"), true)), shared);
  }
  FixedElevator plain(false);
  ZSlot<ZElevator>::Override use(g_elevatorSlot, &plain);
  EXPECT_EQ(S(GetUninstallDefinitionPath(run, U("Fx"), true)), user);
  EXPECT_EQ(S(GetUninstallDefinitionPath(run, U("Fx"), false)), user);  // neither exists
  folders.dir.Write("shared/Uninstall/Fx.state", "<d/>");
  EXPECT_EQ(S(GetUninstallDefinitionPath(run, U("Fx"), false)), shared);
  folders.dir.Write("user/Uninstall/Fx.state", "<d/>");
  struct utimbuf old = {1000000, 1000000};
  ::utime(shared.c_str(), &old);
  EXPECT_EQ(S(GetUninstallDefinitionPath(run, U("Fx"), false)), user);  // written last
  ::utime(user.c_str(), &old);
  struct utimbuf older = {999, 999};
  ::utime(user.c_str(), &older);
  EXPECT_EQ(S(GetUninstallDefinitionPath(run, U("Fx"), false)), shared);

  if (::geteuid() != 0) GTEST_SKIP() << "the ownership check applies to the administrator";
  ZDataItem tree;
  ::chmod(user.c_str(), 0644);
  EXPECT_NO_THROW(LoadUninstallDefinition(U(user), tree));
  ::chmod(user.c_str(), 0666);
  EXPECT_THROW(LoadUninstallDefinition(U(user), tree), ZException);
  ::chmod(user.c_str(), 0644);
  ASSERT_EQ(::chown(user.c_str(), 12345, 12345), 0);
  EXPECT_THROW(LoadUninstallDefinition(U(user), tree), ZException);
}

}  // namespace
