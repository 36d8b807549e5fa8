// The randomizer over fixture trees with the shared generator seeded: the mode the
// special folders choose, the weights of folders and presets, the folder keys
// ("AllowPostProcessing", "Merge", "Iterations"), the default merge counts, the
// result, and an owner whose load fails or throws.
#include <gtest/gtest.h>

#include <string>

#include "app/questions.h"
#include "core/exception.h"
#include "core/random.h"
#include "presets/preset_manager.h"
#include "presets/presets_file.h"
#include "presets/presets_testing.h"
#include "tests/support/scripted_questions.h"

namespace {

const ZHashedKey kName("name");

// Records what it is given; fails or throws when asked to.
class Owner : public ZPresetable {
 public:
  bool LoadPreset(ZDataItem& preset, void*) override {
    ++loads;
    name = preset.GetAttributeText(kName, ZString()).ToUtf8();
    shared = preset.GetAttributeText(ZHashedKey("SharedAttribute0"), ZString()).ToUtf8();
    edit = ZDataItem::OrEmpty(preset.FindSubItem(ZString("ActivePreset"))).GetAttributeInt(ZHashedKey("Edit"), 0);
    marks = preset.flags & 3;
    if (throws) ZException::Throw(ZString("The settings are broken."));
    return accept;
  }
  void Randomize() override { ++randomizes; }
  int32_t loads = 0, randomizes = 0, edit = 0, marks = 0;
  std::string name, shared;
  bool accept = true, throws = false;
};

// Each merge draws once for the pick and then, in the merge of a preset that holds
// only "name" and "value", once for the value and once per attribute.
constexpr int32_t kDrawsPerMerge = 4;

std::string Presets(const char* prefix, int32_t n, const char* extra = "") {
  std::string out;
  for (int32_t i = 0; i < n; ++i)
    out += "<preset name='" + std::string(prefix) + std::to_string(i) + "' value='" + std::to_string(i) + "'" + extra +
           "/>";
  return out;
}

class PresetRandomizer : public testing::Test {
 protected:
  void SetUp() override { g_secretFeatures = false; }
  struct Outcome {
    int32_t result;
    int32_t draws;
  };
  void Bind(const std::string& xml) {
    std::string quoted = xml;
    for (char& c : quoted)
      if (c == '\'') c = '"';
    const std::string path = ZModuleDataPaths::GetDataPath_File_User(ZString("r.presets"), false).ToUtf8();
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(quoted.data(), 1, quoted.size(), f);
    std::fclose(f);
    manager.SetSource(&owner, ZString("r"), nullptr, ZString());
    manager.LoadPresetTree();
  }
  // One run from the seed: its result and the draws it took of the shared generator.
  Outcome Run(uint64_t seed) {
    zrandom::Seed(seed);
    const int32_t result = manager.BuildRandomSetting();
    const uint32_t next = zrandom::Next32();
    zrandom::Seed(seed);
    for (int32_t draws = 0; draws < 10000; ++draws)
      if (zrandom::Next32() == next) return {result, draws};
    return {result, -1};
  }
  presets_test::IsolatedFolders folders;
  ZScriptedQuestions questions;
  ZSlot<ZQuestions>::Override answering{g_questionsSlot, &questions};
  Owner owner;
  ZPresetManager manager;
};

TEST_F(PresetRandomizer, RandomizerAloneIsSingleModeWithMultiAboutHalfTheRunsAreMulti) {
  // Randomizer: 3 presets (single: 3), Randomizer Multi: 2 presets (multi: 2 x 2).
  Bind("<p><Directory Name='Randomizer'>" + Presets("s", 3) + "</Directory>" + Presets("top", 5) + "</p>");
  for (uint64_t seed = 1; seed <= 50; ++seed) EXPECT_EQ(Run(seed).result, 3) << seed;
  Bind("<p><Directory Name='Randomizer'>" + Presets("s", 3) + "</Directory><Directory Name='Randomizer Multi'>" +
       Presets("m", 2) + "</Directory>" + Presets("top", 5) + "</p>");
  int32_t multi = 0;
  for (uint64_t seed = 1; seed <= 400; ++seed) {
    const int32_t result = Run(seed * 7919).result;
    ASSERT_TRUE(result == 3 || result == 4) << result;
    multi += result == 4;
  }
  EXPECT_GT(multi, 140);
  EXPECT_LT(multi, 260);
  // Multi alone is multi mode.
  Bind("<p><Directory Name='Randomizer Multi'>" + Presets("m", 2) + "</Directory></p>");
  EXPECT_EQ(Run(5).result, 4);
}

TEST_F(PresetRandomizer, FolderWeightsChooseTheSourceAndItsPostProcessing) {
  struct Case {
    const char* first;
    const char* second;
    int32_t low, high;  // runs of 1000 that choose the first folder (2 presets; the second has 3)
  } cases[] = {
      {"Probability='100'", "Probability='0'", 1000, 1000},
      {"Probability='0'", "Probability='100'", 1, 30},
      {"", "Probability='0'", 1000, 1000},  // absent: 100
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " / " + c.second);
    Bind("<p><Directory Name='Randomizer'><Directory Name='A' " + std::string(c.first) + ">" + Presets("a", 2) +
         "</Directory><Directory Name='B' " + c.second + ">" + Presets("b", 3) + "</Directory></Directory></p>");
    int32_t firsts = 0;
    for (uint64_t seed = 1; seed <= 1000; ++seed) {
      const int32_t result = Run(seed * 104729).result;
      ASSERT_TRUE(result == 2 || result == 3);
      firsts += result == 2;
    }
    EXPECT_GE(firsts, c.low);
    EXPECT_LE(firsts, c.high);
  }
  // "AllowPostProcessing" 0 on the chosen folder: the owner's own randomisation does not run.
  owner = Owner();
  Bind("<p><Directory Name='Randomizer'><Directory Name='A' AllowPostProcessing='0'>" + Presets("a", 2) +
       "</Directory></Directory></p>");
  Run(3);
  EXPECT_EQ(owner.loads, 1);
  EXPECT_EQ(owner.randomizes, 0);
  Bind("<p><Directory Name='Randomizer'><Directory Name='A'>" + Presets("a", 2) + "</Directory></Directory></p>");
  Run(3);
  EXPECT_EQ(owner.randomizes, 1);
}

TEST_F(PresetRandomizer, FolderKeysMergeAndIterations) {
  struct Case {
    const char* keys;
    int32_t presets;
    int32_t merges;
  } cases[] = {
      {"Merge='0'", 10, 0},
      {"Iterations='2'", 10, 2},
      {"Iterations='2'", 2, 1},  // the list runs out first
      {"Iterations='0'", 10, 0},
      {"Iterations='-3'", 10, 0},
      {"", 10, 2},   // single mode, 9 left: trunc(9^0.4) = 2
      {"", 201, 7},  // 200 left: 8, held at 7
      {"", 2, 1},    // 1 left: at least 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keys) + " " + std::to_string(c.presets));
    Bind("<p " + std::string(c.keys) + ">" + Presets("p", c.presets) + "</p>");
    for (uint64_t seed : {11u, 12u, 13u}) {
      const Outcome o = Run(seed);
      EXPECT_EQ(o.result, c.presets);
      EXPECT_EQ(o.draws, 1 + c.merges * kDrawsPerMerge) << seed;
    }
  }
}

TEST_F(PresetRandomizer, MultiModeMergeCounts) {
  struct Case {
    int32_t presets, merges;
  } cases[] = {{3, 2}, {21, 8}, {9, 4}, {2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presets);
    Bind("<p><Directory Name='Randomizer Multi'>" + Presets("m", c.presets) + "</Directory></p>");
    const Outcome o = Run(21);
    EXPECT_EQ(o.result, c.presets * c.presets);
    EXPECT_EQ(o.draws, 1 + c.merges * kDrawsPerMerge);
  }
}

TEST_F(PresetRandomizer, PresetWeightsPickTheFirstAndAllZeroPicksTheFirstCollected) {
  // Only when the first collected preset has the key; all 0: the first, without a draw.
  Bind("<p Merge='0'>" + Presets("w", 4, " Probability='0'") + "</p>");
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    const Outcome o = Run(seed);
    EXPECT_EQ(owner.name, "w0");
    EXPECT_EQ(o.draws, 0);
  }
  Bind("<p Merge='0'><preset name='heavy' value='1' Probability='100'/><preset name='light' value='2' "
       "Probability='0'/></p>");
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    EXPECT_EQ(Run(seed).draws, 1);
    EXPECT_EQ(owner.name, "heavy");
  }
  // The probability key takes the manager's suffix.
  manager.probabilitySuffix = ZString("X");
  Bind("<p Merge='0'><preset name='a' value='1' Probability='0' ProbabilityX='100'/><preset name='b' value='2' "
       "Probability='100' ProbabilityX='0'/></p>");
  for (uint64_t seed = 1; seed <= 20; ++seed) {
    Run(seed);
    EXPECT_EQ(owner.name, "a");
  }
}

TEST_F(PresetRandomizer, ResultEventsAndWhatTheOwnerIsGiven) {
  Bind("<p Merge='0' SharedAttribute0='from folder'>" + Presets("p", 3) + "</p>");
  int32_t loadedEvents = 0, changes = 0;
  manager.presetLoaded = [&](void*) { ++loadedEvents; };
  manager.changed = [&](ZPresetManager&) { ++changes; };
  manager.Current().name = ZString("was current");
  manager.Current().key = ZString("was~current");
  EXPECT_EQ(Run(1).result, 3);
  EXPECT_EQ(owner.edit, 1);
  EXPECT_EQ(owner.marks, 3);
  EXPECT_EQ(owner.shared, "from folder");
  EXPECT_TRUE(manager.Current().name.IsEmpty());
  EXPECT_TRUE(manager.Current().key.IsEmpty());
  EXPECT_EQ(loadedEvents, 1);
  EXPECT_EQ(changes, 1);
  // Fewer than two presets: nothing is loaded, the rest still happens.
  Bind("<p>" + Presets("one", 1) + "</p>");
  EXPECT_EQ(Run(1).result, 1);
  EXPECT_EQ(owner.loads, 1);
  EXPECT_EQ(owner.randomizes, 2);
  EXPECT_EQ(loadedEvents, 2);
  // A refused load: 0 and no settings-loaded event.
  Bind("<p>" + Presets("p", 3) + "</p>");
  owner.accept = false;
  EXPECT_EQ(Run(1).result, 0);
  EXPECT_EQ(loadedEvents, 2);
  EXPECT_EQ(changes, 3);
  // A throwing load is a failed one: 0, no settings-loaded event, its message shown.
  owner.accept = true;
  owner.throws = true;
  EXPECT_EQ(Run(1).result, 0);
  EXPECT_EQ(loadedEvents, 2);
  ASSERT_EQ(questions.asked.size(), 1u);
  EXPECT_EQ(questions.asked[0], "The settings are broken.");
  // Unbound: nothing at all.
  ZPresetManager unbound;
  EXPECT_EQ(unbound.BuildRandomSetting(), 0);
}

}  // namespace
