/*
 * Runs ZPresetManager against real files in the data folders and checks both the tree in memory
 * and the bytes or items on disk. A typical test writes XML with WriteUser, binds the manager by
 * name, calls one or two operations and reads the file back. The Owner double records the presets
 * it is handed, and scripted questions stand in for the user where a prompt is expected. The last
 * test needs no file: it covers name capitalisation and the display names of ZPresetable.
 */
#include "presets/preset_manager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/questions.h"
#include "core/exception.h"
#include "core/random.h"
#include "data/data_file.h"
#include "data/standard_folders.h"
#include "io/file.h"
#include "presets/presets_file.h"
#include "presets/presets_testing.h"
#include "tests/support/scripted_questions.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"

using presets_test::Children;
using presets_test::Parse;

namespace {

using kvtest::U;

// An owner that records what it is given and writes one setting when saving.
class Owner : public ZPresetable {
 public:
  // Stored as text, so the record stays valid whatever becomes of the preset after the call.
  bool LoadPreset(ZDataItem& preset, void*) override {
    loaded.push_back(kvtest::Dump(preset));
    return accept;
  }
  // The setting is written before saveResult is returned, so a refused save still leaves a changed
  // preset that the manager has to deal with.
  bool SavePreset(ZDataItem& preset, int32_t index, void* parent, bool quick, const ZString& name) override {
    if (!ZPresetable::SavePreset(preset, index, parent, quick, name)) return false;
    preset.SetAttribute(ZHashedKey("setting"), ZVariant(ZString::FromUtf8(setting)));
    return saveResult;
  }
  std::vector<std::string> loaded;
  std::string setting = "s";
  bool accept = true;
  bool saveResult = true;
};

class PresetManagerTest : public testing::Test {
 protected:
  // The switch is global; resetting it on both sides keeps a test that turns it on from changing
  // the list order seen by others.
  void SetUp() override { g_secretFeatures = false; }
  void TearDown() override { g_secretFeatures = false; }
  std::string UserFile(const char* name) { return ZModuleDataPaths::GetDataPath_File_User(U(name), false).ToUtf8(); }
  // Single quotes become double ones, so the XML literals need no escapes. Comparisons with the
  // raw file must therefore expect double quotes, and the text cannot hold an apostrophe.
  std::string WriteUser(const char* name, const std::string& xml) {
    std::string path = UserFile(name);
    std::string quoted = xml;
    for (char& c : quoted)
      if (c == '\'') c = '"';
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(quoted.data(), 1, quoted.size(), f);
    std::fclose(f);
    return path;
  }
  static std::string Read(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      std::fclose(f);
    }
    return out;
  }
  void Bind(const char* name = "zenvelope") { manager.SetSource(&owner, ZString(name), nullptr, ZString()); }
  // A space follows each name, the last one too, so a single preset gives "Alpha ". A preset
  // without a name attribute would show as "?".
  std::string Names() {
    ZPresetList list;
    CollectPresetItems(manager.Tree(), list, true);
    std::string out;
    for (ZDataItem* p : list) {
      out += p->GetAttributeText(ZHashedKey("name"), ZString("?")).ToUtf8();
      out += ' ';
    }
    return out;
  }

  // Must stay above dir, which refers into it. Members are destroyed in reverse order, so the
  // manager goes first, while its owner and the folders still exist.
  presets_test::IsolatedFolders folders;
  const kvtest::TempDir& dir = folders.dir;
  Owner owner;
  ZPresetManager manager;
};

TEST_F(PresetManagerTest, UnpackedFileIsRewrittenPackedAndRereadOnlyWhenSizeOrTimeChange) {
  const std::string path = WriteUser("zenvelope.presets", "<x><preset name='Alpha' a='1'/></x>");
  Bind();
  manager.LoadPresetTree();
  const std::string packed = Read(path);
  // The length is given because the literal starts with a zero byte, which would otherwise end the
  // string at once.
  ASSERT_EQ(packed.substr(0, 4), std::string("\0ZBX", 4));
  ZDataItem onDisk;
  LoadDataTreeFromFile(onDisk, U(path));
  ZDataItem* p = onDisk.FirstSubItem();
  ASSERT_NE(p->FindAttribute(ZHashedKey("compressed")), nullptr);
  ZDataItem unpacked;
  UnpackPresetItem(*p, unpacked);
  EXPECT_EQ(kvtest::Dump(unpacked), "preset[name=\"Alpha\"][a=\"1\"]");

  // Same size and time: the tree in memory stands, even over other bytes.
  ZDateTime t1;
  // A fixed time is put on the file and then recorded, so the comparison does not depend on the
  // clock.
  t1.year = 2023, t1.month = 2, t1.day = 3, t1.hour = 4;
  ZFile::SetFileTime(U(path), nullptr, &t1, nullptr);
  manager.RememberFileState();
  std::string changed = packed;
  // The name stays readable outside the packed settings and can be swapped in place. Five letters
  // for five keep the size equal.
  changed.replace(changed.find("Alpha"), 5, "Omega");
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(changed.data(), 1, changed.size(), f);
  std::fclose(f);
  // Writing the bytes moved the time; putting t1 back makes size and time both match the recorded
  // state.
  ZFile::SetFileTime(U(path), nullptr, &t1, nullptr);
  manager.LoadPresetTree();
  EXPECT_EQ(Names(), "Alpha ");
  ZDateTime t2 = t1;
  // The size is still the same, so the hour alone has to trigger the reread.
  t2.hour = 5;
  ZFile::SetFileTime(U(path), nullptr, &t2, nullptr);
  manager.LoadPresetTree();
  EXPECT_EQ(Names(), "Omega ");
}

TEST_F(PresetManagerTest, LegacyFileBecomesThePresetsFileAndStays) {
  const std::string legacy = WriteUser("zenvelopepresets.xml", "<x><preset name='Old' a='1'/></x>");
  const std::string before = Read(legacy);
  Bind();
  // No explicit load comes first: stepping reads the tree itself, and with no current preset +1
  // lands on the first one.
  EXPECT_TRUE(manager.StepPreset(nullptr, 1));
  EXPECT_EQ(owner.loaded.back(), "preset[name=\"Old\"][a=\"1\"]");
  EXPECT_EQ(Read(legacy), before);
  ZDataItem written;
  LoadDataTreeFromFile(written, U(UserFile("zenvelope.presets")));
  EXPECT_EQ(written.SubItemCount(), 1);
}

TEST_F(PresetManagerTest, NamelessPresets) {
  const std::string path = WriteUser("a.presets", "<x><preset/><preset name='B'/></x>");
  Bind("a");
  manager.LoadPresetTree();
  // The preset without name or settings is dropped, and only B is left.
  EXPECT_EQ(Names(), "B ");
  const std::string stops = WriteUser("b.presets", "<x><preset name='A'/><preset s='1'/></x>");
  const std::string before = Read(stops);
  Bind("b");
  manager.LoadPresetTree();
  // A nameless preset that does carry a setting keeps the file from being rewritten, byte for
  // byte, although A before it has a name.
  EXPECT_EQ(Read(stops), before);
  (void)path;
}

TEST_F(PresetManagerTest, PackingFlattensOnlineExchangeAndKeepsMarks) {
  ZDataItem tree;
  Parse(tree,
        "<x><Directory Name='ONLINE EXCHANGE'><preset name='own'/><Directory Name='A'><preset name='p1'/>"
        "</Directory><Directory Name='B'><preset name='p2'/><preset name='p3'/></Directory></Directory>"
        "<preset name='fav' info='i' Favourite='1' ExchangeIndex='2024-01-02 03:04:05' k='v'/></x>");
  EXPECT_EQ(PackPresetTree(tree), 6);
  ZDataItem* exchange = tree.FirstSubItem();
  std::string names;
  for (ZDataItem* c = exchange->FirstSubItem(); c; c = c->Next()) {
    names += c->GetAttributeText(ZHashedKey("name"), ZString()).ToUtf8();
    names += ' ';
  }
  // The loop visits every child, so a folder left behind would add an entry of its own. The
  // presets of A and B move up in order, after the one already there.
  EXPECT_EQ(names, "own p1 p2 p3 ");
  ZDataItem* fav = tree.LastSubItem();
  std::string outside;
  for (ZAttributeNode* a = fav->Attributes().First(); a; a = a->next) {
    outside += a->key.text.ToUtf8();
    outside += '=';
    outside += a->value.AsString().ToUtf8();
    outside += ' ';
  }
  // The setting k is found only inside the packed data. ExchangeIndex shows 0 outside, while the
  // unpacked preset below still gives the full date.
  EXPECT_EQ(outside, "name=fav info=i compressed=1 Favourite=1 ExchangeIndex=0 ");
  ZDataItem back;
  UnpackPresetItem(*fav, back);
  EXPECT_EQ(back.GetAttributeText(ZHashedKey("ExchangeIndex"), ZString()).ToUtf8(), "2024-01-02 03:04:05");
  // A second pass finds nothing to do; ReadTree relies on this 0 to leave a packed file unwritten.
  EXPECT_EQ(PackPresetTree(tree), 0);
}

TEST_F(PresetManagerTest, SharedAttributesStopAtTheFirstGap) {
  WriteUser("s.presets",
            "<x><Directory Name='D' SharedAttribute0='a' SharedAttribute1='b' SharedAttribute3='d'>"
            "<preset name='p' SharedAttribute1='own'/></Directory></x>");
  Bind("s");
  ASSERT_TRUE(manager.StepPreset(nullptr, 1));
  // SharedAttribute2 is missing, so the copy ends there and the folder's SharedAttribute3 is not
  // reached. The preset's own SharedAttribute1 wins over the folder's "b", and SharedAttribute0 is
  // added behind it.
  EXPECT_EQ(owner.loaded.back(), "preset[name=\"p\"][SharedAttribute1=\"own\"][SharedAttribute0=\"a\"]");
}

TEST_F(PresetManagerTest, ListOrderKeysAndStepping) {
  WriteUser("l.presets",
            "<x><preset name='A'/><Directory Name='Z'><preset name='C'/></Directory><preset name='B'/>"
            "<Directory Name='a'><preset name='D'/><Directory Name='Pads'><preset name='Warm'/></Directory>"
            "</Directory><Directory Name='Randomizer'><preset name='R'/></Directory>"
            "<Directory Name='randomizer multi'><preset name='r'/></Directory><preset name='x~y'/></x>");
  Bind("l");
  manager.LoadPresetTree();
  // The root's own presets come first, then the folders sorted as a, Randomizer, randomizer multi,
  // Z. R is hidden, but r is listed: the lower case folder name does not match the one that is
  // skipped.
  EXPECT_EQ(Names(), "A B x~y D Warm r C ");
  g_secretFeatures = true;
  EXPECT_EQ(Names(), "A B x~y D Warm R r C ");
  g_secretFeatures = false;

  ZPresetList list;
  CollectPresetItems(manager.Tree(), list, true);
  // With R hidden the list is A 0, B 1, x~y 2, D 3, Warm 4, r 5, C 6; the indices below count on
  // this.
  EXPECT_EQ(MakePresetKey(*list[4], list).ToUtf8(), "a~Pads~Warm");
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("a~Pads~Warm")), 4);
  // Folder names in a key are compared with case, so "A" does not find folder "a".
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("A~Pads~Warm")), -1);
  // A tilde separates folders, so this key is taken as preset y in folder x, which does not exist.
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("x~y")), -1);
  // The preset is in the tree but not in the list, and only listed presets have an index.
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("Randomizer~R")), -1);
  // The seven entries end at index 6, so "~6" is the last valid one and "~7" is already outside.
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("~6")), 6);
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("~7")), -1);
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString("~-1")), -1);
  EXPECT_EQ(FindPresetByKey(manager.Tree(), list, ZString()), -1);

  // From a key that names nothing: next is the first, previous the last.
  manager.Current().key = ZString("Synth~Pads~Warm");
  manager.StepPreset(nullptr, 1);
  EXPECT_EQ(manager.Current().name.ToUtf8(), "A");
  // From A, the first entry, one step back wraps round to C, the last; the step forward after it
  // wraps to A again.
  manager.StepPreset(nullptr, -1);
  EXPECT_EQ(manager.Current().name.ToUtf8(), "C");
  manager.StepPreset(nullptr, 1);
  EXPECT_EQ(manager.Current().key.ToUtf8(), "A");
  manager.Current().key = ZString("nothing");
  manager.StepPreset(nullptr, -1);
  EXPECT_EQ(manager.Current().key.ToUtf8(), "Z~C");
}

TEST_F(PresetManagerTest, OnePresetIsLoadedByEveryWay) {
  WriteUser("one.presets", "<x><preset name='Only'/></x>");
  Bind("one");
  int randomized = 0;
  manager.randomized = [&](ZPresetManager&) { ++randomized; };
  EXPECT_TRUE(manager.StepPreset(nullptr, 1));
  EXPECT_TRUE(manager.StepPreset(nullptr, -1));
  // A random load avoids the current preset only when there is another; here it has to load the
  // same one again. It also fires randomized, which the two steps do not, hence the count of 1.
  EXPECT_TRUE(manager.LoadPreset(nullptr));
  EXPECT_EQ(owner.loaded.size(), 3u);
  EXPECT_EQ(manager.Current().name.ToUtf8(), "Only");
  EXPECT_EQ(randomized, 1);
}

TEST_F(PresetManagerTest, RandomAvoidsTheCurrentPreset) {
  WriteUser("r.presets", "<x><preset name='A'/><preset name='B'/></x>");
  Bind("r");
  // A fixed seed makes the draws repeatable.
  zrandom::Seed(7);
  for (int i = 0; i < 20; ++i) {
    const std::string before = manager.Current().name.ToUtf8();
    manager.LoadPreset(nullptr);
    // The first round has no current preset to avoid. After that, with two presets, each draw has
    // to give the other one.
    if (!before.empty()) {
      EXPECT_NE(manager.Current().name.ToUtf8(), before);
    }
  }
}

TEST_F(PresetManagerTest, UnboundManagerDoesNothing) {
  EXPECT_FALSE(manager.StepPreset(nullptr, 1));
  EXPECT_FALSE(manager.LoadPreset(nullptr));
  EXPECT_FALSE(manager.SaveCurrentPreset(nullptr, false));
  // Even unbound, the name comes back, though nothing is created.
  EXPECT_EQ(manager.CreatePreset(nullptr, ZString("n"), true, true).ToUtf8(), "n");
  EXPECT_TRUE(owner.loaded.empty());
}

TEST_F(PresetManagerTest, SavingTheCurrentPreset) {
  const std::string path = WriteUser("v.presets", "<x><preset name='deep BASS' info='i' Favourite='1' old='1'/></x>");
  Bind("v");
  manager.LoadPresetTree();
  const std::string before = Read(path);
  manager.Current().key = ZString("gone");
  // The exception has to come before any write, which the unchanged bytes confirm.
  kvtest::ExpectThrow([&] { manager.SaveCurrentPreset(nullptr, false); }, "No preset is selected.", 0);
  EXPECT_EQ(Read(path), before);

  manager.Current().key = ZString("deep BASS");
  owner.setting = "new";
  EXPECT_TRUE(manager.SaveCurrentPreset(nullptr, true));
  ZDataItem written, back;
  LoadDataTreeFromFile(written, U(path));
  UnpackPresetItem(*written.FirstSubItem(), back);
  // The old setting is gone and the new one is there, while info and Favourite survive the save.
  // The name already mixes cases, so only its first letter is raised: "deep BASS" becomes "Deep
  // BASS", not "Deep bass".
  EXPECT_EQ(kvtest::Dump(back), "preset[name=\"Deep BASS\"][info=\"i\"][Favourite=\"1\"][setting=\"new\"]");
}

TEST_F(PresetManagerTest, CreatingWithFolderPaths) {
  const std::string path = WriteUser("c.presets", "<x><Directory Name='Basses'/></x>");
  Bind("c");
  // Basses is reused, Sub is made, and only the last part of the path is returned as the name.
  EXPECT_EQ(manager.CreatePreset(nullptr, ZString("Basses/Sub/Deep"), true, true).ToUtf8(), "Deep");
  // The empty part between the slashes counts as a folder with an empty name. Without save the
  // preset exists in memory only.
  manager.CreatePreset(nullptr, ZString("Basses//Deep"), true, false);
  kvtest::ExpectThrow([&] { manager.CreatePreset(nullptr, ZString(), true, true); },
                      "Cannot create a preset without any name.", 0);
  // From here the owner refuses: folder New is still made, but no preset stays in it.
  owner.saveResult = false;
  manager.CreatePreset(nullptr, ZString("New/Gone"), true, true);
  ZDataItem shape;
  // Work on a copy, as the loop below strips the presets it visits.
  shape.Assign(manager.Tree());
  for (ZTreeIterator it = [&] { ZTreeIterator i; i.Begin(shape); return i; }(); it.Next();)
    if (IsPresetItem(*it.Current())) {
      // Removing the packed content leaves just names and folders to compare. The preset created
      // without save was never packed, so its setting still shows in the expected text.
      it.Current()->Value().Clear();
      it.Current()->RemoveAttribute(ZHashedKey("compressed"));
    }
  EXPECT_EQ(Children(shape),
            "Directory[Name=\"Basses\"]{Directory[Name=\"Sub\"]{preset[name=\"Deep\"]};Directory[Name=\"\"]{"
            "preset[setting=\"s\"][name=\"Deep\"]}};Directory[Name=\"New\"]");
  ZDataItem written;
  LoadDataTreeFromFile(written, U(path));
  // Only the first preset reached the file: the second was created without save, and the refused
  // third caused no write.
  EXPECT_EQ(written.CountSubItemsRecursive(ZString("preset")), 1);
}

TEST_F(PresetManagerTest, AddingAsksForTheNameUntilOneIsTyped) {
  const std::string path = WriteUser("p.presets", "<x><preset name='A'/></x>");
  Bind("p");
  manager.LoadPresetTree();
  const std::string before = Read(path);
  ZScriptedQuestions questions;
  // The first call uses up kCancel. The second gets the empty text, asks again and then receives
  // "Mine", which makes three questions in all.
  questions.edits = {ZScriptedQuestions::kCancel, "", "Mine"};
  ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
  manager.AddPresetWithPrompt(nullptr, ZString());
  EXPECT_EQ(Read(path), before);
  EXPECT_EQ(manager.Tree().SubItemCount(), 1);
  manager.AddPresetWithPrompt(nullptr, ZString());
  ASSERT_EQ(questions.asked.size(), 3u);
  EXPECT_EQ(questions.asked[1], "Enter the name of the new preset: Preset 1");
  // After the empty entry the prompt comes back without the suggestion "Preset 1".
  EXPECT_EQ(questions.asked[2], "Enter the name of the new preset: ");
  EXPECT_EQ(Names(), "A Mine ");
  EXPECT_NE(Read(path), before);
}

TEST_F(PresetManagerTest, DamagedFileIsKeptAndNotOverwrittenUnasked) {
  // The preset element is never closed, so the file exists but cannot be parsed.
  const std::string damaged = "<x><preset name='Mine'></x>";
  const std::string path = WriteUser("d.presets", damaged);
  Bind("d");
  manager.LoadPresetTree();
  EXPECT_TRUE(manager.FileDamaged());
  EXPECT_EQ(Read(path + ".corrupt"), "<x><preset name=\"Mine\"></x>");
  // Silent: the default answer keeps the file.
  EXPECT_THROW(manager.CreatePreset(nullptr, ZString("New"), true, true), ZException);
  EXPECT_EQ(Read(path), "<x><preset name=\"Mine\"></x>");
  ZScriptedQuestions questions;
  // A single Yes is enough: it clears the damaged flag, and the write goes ahead without a second
  // question.
  questions.answers = {1};
  ZSlot<ZQuestions>::Override answering(g_questionsSlot, &questions);
  manager.CreatePreset(nullptr, ZString("New"), true, true);
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_NE(questions.asked[0].find(path + ".corrupt"), std::string::npos);
  EXPECT_FALSE(manager.FileDamaged());
  ZDataItem written;
  LoadDataTreeFromFile(written, U(path));
  // Two, not one: the preset from the refused attempt stayed in the tree and is saved along with
  // the second.
  EXPECT_EQ(written.SubItemCount(), 2);
}

TEST_F(PresetManagerTest, BindingAndExplicitPaths) {
  WriteUser("n.presets", "<x><preset name='A'/></x>");
  Bind("n");
  manager.LoadPresetTree();
  // Differs from "n" only in case, so it counts as the same source and the tree stays. "other"
  // below is a different one and clears it.
  Bind("N");
  EXPECT_EQ(manager.Tree().SubItemCount(), 1);
  Bind("other");
  EXPECT_EQ(manager.Tree().SubItemCount(), 0);

  const std::string own = dir / "own.presets";
  // Has the legacy name that a manager called "own" would look for. With an explicit path it must
  // be ignored, so the step below finds no preset.
  WriteUser("ownpresets.xml", "<x><preset name='Legacy'/></x>");
  manager.SetSource(&owner, ZString(), nullptr, U(own));
  EXPECT_EQ(manager.GetPresetFileName().ToUtf8(), "own.presets");
  EXPECT_TRUE(manager.GetLegacyFilePath().IsEmpty());
  EXPECT_FALSE(manager.StepPreset(nullptr, 1));
  manager.CreatePreset(nullptr, ZString("P"), false, true);
  ZDataItem written;
  LoadDataTreeFromFile(written, U(own));
  EXPECT_EQ(written.SubItemCount(), 1);
  // The index counts from 0, so 1 is just past the only preset.
  kvtest::ExpectThrow([&] { manager.FindTopLevelPreset(1); }, "Preset hasn't been found.", 0);
}

TEST(PresetNames, CapitalisingAndDisplayNames) {
  // "DEEP BASS" has no lower case letter and becomes "Deep bass"; "deep Bass" already mixes cases,
  // so the capital B stays. The spaces around the first name are trimmed.
  const char* const cases[][2] = {{"  DEEP BASS  ", "Deep bass"}, {"deep Bass", "Deep Bass"}, {"A1 LEAD", "A1 lead"},
                                  {"", ""},                       {"x", "X"},                 {"pad 2", "Pad 2"}};
  for (const auto& c : cases) EXPECT_EQ(CapitalizePresetName(ZString(c[0])).ToUtf8(), c[1]) << c[0];

  ZPresetable base;
  ZDataItem named("preset"), empty("preset"), nameless("preset");
  named.SetAttribute(ZHashedKey("name"), ZVariant(ZString("Warm")));
  empty.SetAttribute(ZHashedKey("name"), ZVariant(ZString()));
  ZContentRef content;
  // A missing name attribute and an empty one differ: the first returns false and leaves the
  // content empty, the second returns true with a substitute text.
  EXPECT_FALSE(base.GetPresetName(nameless, content));
  EXPECT_TRUE(content.IsEmpty());
  EXPECT_TRUE(base.GetPresetName(empty, content));
  EXPECT_EQ(content.Get()->Text().ToUtf8(), "Unnamed preset");
  EXPECT_TRUE(base.GetPresetName(named, content));
  EXPECT_EQ(content.Get()->Text().ToUtf8(), "Warm");
}

}  // namespace
