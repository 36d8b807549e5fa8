/*
 * Checks merging, name normalisation and the installer's fix-ups on small trees written as XML,
 * with no files touched. Most merges run from one table: each row is parsed into a target and a
 * source, merged, then compared by the returned count and by a text dump of the target's children.
 * Separate tests cover what the table cannot show, such as the stored kind of an attribute, or a
 * target left half merged by an exception. Each test builds its own trees, so their order does not
 * matter.
 */
#include "presets/presets_merge.h"

#include <gtest/gtest.h>

#include "core/exception.h"
#include "presets/presets_testing.h"

using presets_test::Children;
using presets_test::Parse;

namespace {

// One merge: two trees as XML with single quotes, the arguments in the order MergePresetTrees
// takes them, and the two expected results.
struct MergeCase {
  const char* what;
  const char* target;
  const char* source;
  int32_t exchangeIndex;
  PresetMergeMode mode;
  bool categorise;
  bool contentKeys;
  // Counts presets, not folders: appending "D" with "x" and a nested "E" with "y" adds 2.
  int32_t count;
  // The target's children in order, joined by semicolons without the root, so a preset that lands
  // in the wrong place fails too.
  const char* merged;
};

// The last row shows what contentKeys changes. By name, both source presets would match the
// target's "A" and nothing would be added. By content, v='1' still matches, because
// "ExchangeIndex" stays out of the key, while v='2' is new: the count is 1 and only the added
// preset is marked.
const MergeCase kCases[] = {
    {"empty trees", "<r/>", "<r/>", 0, PresetMergeMode::kReplaceExisting, false, false, 0, ""},
    {"add missing ignores the case of names", "<r><preset name='Warm Pad' v='1'/></r>",
     "<r><preset name='warm pad' v='2'/><preset name='New' v='3'/></r>", -1, PresetMergeMode::kAddMissing,
     false, false, 1, "preset[name=\"Warm Pad\"][v=\"1\"];preset[name=\"New\"][v=\"3\"]"},
    {"replace keeps the place and marks it", "<r><preset name='A' v='1'/><preset name='B' v='1'/></r>",
     "<r><preset name='a' v='2'/></r>", 0, PresetMergeMode::kReplaceExisting, false, false, 1,
     "preset[name=\"a\"][v=\"2\"][ExchangeIndex=\"0\"];preset[name=\"B\"][v=\"1\"]"},
    {"a packed source keeps the target's own attributes", "<r><preset name='A' info='mine'><s/></preset></r>",
     "<r><preset name='A' compressed='1'>$AAEC</preset></r>", -1, PresetMergeMode::kReplaceExisting, false,
     false, 1, "preset=\"$AAEC\"[name=\"A\"][info=\"mine\"][compressed=\"1\"]"},
    {"append all appends duplicates and whole folders", "<r><preset name='A'/></r>",
     "<r><preset name='A'/><Directory Name='D'><preset name='x'/><Directory Name='E'><preset name='y'/>"
     "</Directory></Directory></r>",
     -1, PresetMergeMode::kAppendAll, false, false, 3,
     "preset[name=\"A\"];preset[name=\"A\"];Directory[Name=\"D\"]{preset[name=\"x\"];Directory[Name=\"E\"]{"
     "preset[name=\"y\"]}}"},
    {"a new folder's presets get the index as text, replacing theirs", "<r/>",
     "<r><Directory Name='D'><preset name='x' ExchangeIndex='7'/><Directory Name='E'><preset name='y'/>"
     "</Directory></Directory></r>",
     0, PresetMergeMode::kReplaceExisting, false, false, 2,
     "Directory[Name=\"D\"]{preset[name=\"x\"][ExchangeIndex=\"0\"];Directory[Name=\"E\"]{preset[name=\"y\"]["
     "ExchangeIndex=\"0\"]}}"},
    {"folders merge by name, ignoring case", "<r><Directory Name='Pads'><preset name='Warm'/></Directory></r>",
     "<r><Directory Name='PADS'><preset name='Cold'/><preset name='warm'/></Directory></r>", -1,
     PresetMergeMode::kAddMissing, false, false, 1,
     "Directory[Name=\"Pads\"]{preset[name=\"Warm\"];preset[name=\"Cold\"]}"},
    {"categories: two folders of one category become two folders", "<r/>",
     "<r><Directory Name='Drum Loops'><preset name='a'/></Directory><Directory Name='Drum Kits'>"
     "<preset name='b'/></Directory></r>",
     -1, PresetMergeMode::kAppendAll, true, false, 2,
     "Directory[Name=\"Drums\"]{preset[name=\"a\"]};Directory[Name=\"Drums\"]{preset[name=\"b\"]}"},
    {"categories merge into an existing folder", "<r><Directory Name='Bass'/></r>",
     "<r><Directory Name='Synth Bass'><preset name='a'/></Directory></r>", -1, PresetMergeMode::kAppendAll,
     true, false, 1, "Directory[Name=\"Bass\"]{preset[name=\"a\"]}"},
    {"a nameless preset without children is matched by content", "<r><preset v='1' ExchangeIndex='3'/></r>",
     "<r><preset v='1'/><preset v='2'/></r>", -1, PresetMergeMode::kAddMissing, false, false, 1,
     "preset[v=\"1\"][ExchangeIndex=\"3\"];preset[v=\"2\"]"},
    {"content keys see through equal names", "<r><preset name='A' v='1'/></r>",
     "<r><preset name='A' v='1' ExchangeIndex='0'/><preset name='A' v='2'/></r>", 0,
     PresetMergeMode::kAddMissing, false, true, 1,
     "preset[name=\"A\"][v=\"1\"];preset[name=\"A\"][v=\"2\"][ExchangeIndex=\"0\"]"},
};

TEST(PresetsMerge, CasesGiveTheCountAndTree) {
  for (const MergeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Fresh for every row, since a merge changes its target.
    ZDataItem target, source;
    Parse(target, c.target);
    Parse(source, c.source);
    EXPECT_EQ(MergePresetTrees(target, source, c.exchangeIndex, c.mode, c.categorise, c.contentKeys), c.count);
    EXPECT_EQ(Children(target), c.merged);
  }
}

// The dump prints both kinds alike, as ExchangeIndex="0", so only the variant's kind can tell them
// apart.
TEST(PresetsMerge, ExchangeIndexIsAnIntegerOnPresetsAndTextInAppendedFolders) {
  ZDataItem target, source;
  Parse(source, "<r><preset name='p'/><Directory Name='D'><preset name='q'/></Directory></r>");
  MergePresetTrees(target, source, 0, PresetMergeMode::kAddMissing, false, false);
  const ZHashedKey key("ExchangeIndex");
  // Into an empty target the source's order is kept: the preset "p" comes first and the folder
  // "D", holding "q", last.
  EXPECT_EQ(target.FirstSubItem()->FindAttribute(key)->GetKind(), ZVariant::kInt32);
  EXPECT_EQ(target.LastSubItem()->FirstSubItem()->FindAttribute(key)->GetKind(), ZVariant::kText);
}

TEST(PresetsMerge, NamelessPresetWithSettingsStopsTheMerge) {
  ZDataItem target, source;
  Parse(target, "<r/>");
  Parse(source, "<r><preset name='first'/><preset><s/></preset><preset name='later'/></r>");
  kvtest::ExpectThrow([&] { MergePresetTrees(target, source, 0, PresetMergeMode::kAddMissing, false, false); },
                      "Cannot merge presets without names.", 0);
  // "first" was merged and marked before the throw and is not rolled back; "later" is never
  // reached.
  EXPECT_EQ(Children(target), "preset[name=\"first\"][ExchangeIndex=\"0\"]");
}

// The directory has no children, so the missing "Name" alone is enough to stop the merge.
TEST(PresetsMerge, DirectoryWithoutNameFails) {
  ZDataItem target, source;
  Parse(target, "<r/>");
  Parse(source, "<r><Directory/></r>");
  kvtest::ExpectThrow([&] { MergePresetTrees(target, source, 0, PresetMergeMode::kAddMissing, false, false); },
                      "Could not find required attribute (Name).", 0);
}

TEST(PresetsMerge, CategoryTable) {
  // "Harpsichord" becomes "Arp", the letters being inside the word, and "FX Drums" goes to "Drums"
  // although it also names FX. Names that fit no category, such as "Gator" and "Drones", come back
  // unchanged.
  const char* const cases[][2] = {{"Synth Bass", "Bass"},    {"Harpsichord", "Arp"}, {"Keys and Organ", "Keyboards"},
                                  {"FX Drums", "Drums"},     {"Ambient", "Ambient"}, {"SOFT PADS", "Pad"},
                                  {"Sound Effects", "FX"},   {"Gator", "Gator"},     {"Drones", "Drones"}};
  for (const auto& c : cases) EXPECT_EQ(MapDirectoryToCategory(ZString(c[0])).ToUtf8(), c[1]) << c[0];
}

TEST(PresetsMerge, CollapseBlanksKeepsTheLastOfEachRun) {
  // The last blank of a run decides what stays: "a \t b" ends its run with a space, "a\t\tb" with
  // a tab. Runs at either end vanish, so text of blanks alone becomes empty.
  const char* const cases[][2] = {{"  Deep  Bass ", "Deep Bass"}, {"a \t b", "a b"}, {"a\t b", "a b"},
                                  {"a\t\tb", "a\tb"},             {"", ""},          {" \t ", ""}};
  for (const auto& c : cases) {
    ZString text(c[0]);
    CollapseBlanks(text);
    EXPECT_EQ(text.ToUtf8(), c[1]) << "[" << c[0] << "]";
  }
}

TEST(PresetsMerge, NormalisedNamesWithADoubledBlankAreOneKey) {
  ZDataItem target, source;
  Parse(target, "<r><Directory Name='D'><preset name='Warm  Pad'/></Directory><preset v='1'/></r>");
  Parse(source, "<r><Directory Name='D'><preset name=' warm pad'/></Directory></r>");
  // Both trees are normalised before the merge: "Warm  Pad" becomes "Warm Pad" and " warm pad"
  // becomes "warm pad", which then differ only in case.
  NormalizePresetNames(target);
  NormalizePresetNames(source);
  // Read before the merge, to show normalisation reaching into folders and giving a nameless
  // preset no name.
  EXPECT_EQ(Children(target), "Directory[Name=\"D\"]{preset[name=\"Warm Pad\"]};preset[v=\"1\"]");
  EXPECT_EQ(MergePresetTrees(target, source, 0, PresetMergeMode::kAddMissing, false, false), 0);
}

TEST(PresetsMerge, InstallerFixUps) {
  ZDataItem tree;
  Parse(tree,
        "<r><preset name='X Brass'/><Directory Name='XTD'><preset name='X Brass'/></Directory>"
        "<preset name='Other'/><preset name='X Solo'/></r>");
  // "X Brass" leaves the top level because "XTD" holds it too; "X Solo" has the prefix but no twin
  // there, so it stays.
  EXPECT_TRUE(MergePresetDirectoryInto(tree, ZString("X "), ZString("XTD")));
  EXPECT_EQ(Children(tree),
            "Directory[Name=\"XTD\"]{preset[name=\"X Brass\"]};preset[name=\"Other\"];preset[name=\"X Solo\"]");
  // A second run finds nothing left to drop and reports no change.
  EXPECT_FALSE(MergePresetDirectoryInto(tree, ZString("X "), ZString("XTD")));
  EXPECT_FALSE(MergePresetDirectoryInto(tree, ZString("X "), ZString("xtd")));

  ZDataItem filters;
  Parse(filters,
        "<r><Directory Name='Complex'/><Directory Name='complex'/><Directory Name='Complex 2'/>"
        "<Directory Name='Keep'><Directory Name='Special'/></Directory><Directory Name='Basic shapes'/></r>");
  ZStringArray names;
  names.Add(ZString("Basic shapes"));
  names.Add(ZString("Complex"));
  names.Add(ZString("Special"));
  // Only "Complex" and "Basic shapes" go: "complex" differs in case, "Complex 2" is longer, and
  // "Special" lies below the top level.
  EXPECT_TRUE(RemovePresetDirectories(filters, names));
  EXPECT_EQ(Children(filters),
            "Directory[Name=\"complex\"];Directory[Name=\"Complex 2\"];Directory[Name=\"Keep\"]{Directory[Name="
            "\"Special\"]}");
  EXPECT_FALSE(RemovePresetDirectories(filters, names));
}

}  // namespace
