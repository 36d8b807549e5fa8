#include <gtest/gtest.h>

#include <string>

#include "core/random.h"
#include "data/data_item.h"
#include "tests/support/string_helpers.h"

namespace {

using kvtest::U;

// A compact dump of a tree: name=value[attrs]{children}.
std::string Dump(const ZDataItem& item) {
  std::string out = item.Name().ToUtf8() + "=" + item.Value().AsString().ToUtf8();
  for (ZAttributeNode* n = item.Attributes().First(); n; n = n->next)
    out += "[" + n->key.text.ToUtf8() + ":" + n->value.AsString().ToUtf8() + "]";
  if (item.FirstSubItem()) {
    out += "{";
    for (ZDataItem* c = item.FirstSubItem(); c; c = c->Next()) out += Dump(*c) + ";";
    out += "}";
  }
  return out;
}

void Build(ZDataItem& root, const char* tag) {
  root.Value().SetText(U(tag));
  for (int i = 0; i < 4; ++i) {
    ZDataItem* osc = root.AddSubItem(U("Osc"));
    osc->Value().SetText(U((std::string(tag) + std::to_string(i)).c_str()));
    osc->SetAttribute(ZHashedKey(U("Level")), ZVariant(U((std::string(tag) + "L").c_str())));
    osc->AddSubItem(U("Env"))->SetAttribute(ZHashedKey(U("A")), ZVariant(U(tag)));
  }
  root.AddSubItem(U(tag[0] == 't' ? "OnlyTarget" : "OnlySource"))->Value().SetText(U(tag));
  root.SetAttribute(ZHashedKey(U("Key")), ZVariant(U(tag)));
  root.SetAttribute(ZHashedKey(U(tag)), ZVariant(U(tag)));
}

TEST(RandomMergeTest, SameSeedSameResult) {
  std::string first;
  for (uint64_t seed : {1ull, 1ull, 77ull}) {
    ZDataItem target("T"), source("S");
    Build(target, "t");
    Build(source, "s");
    zrandom::Seed(seed);
    ZDataItem::RandomMerge(target, source, true);
    std::string result = Dump(target) + " | " + Dump(source);
    if (first.empty()) {
      first = result;
    } else if (seed == 1) {
      EXPECT_EQ(result, first);
    } else {
      EXPECT_NE(result, first);  // another seed mixes otherwise
    }
  }
}

TEST(RandomMergeTest, DrawsOnlyWhereTheRulesSay) {
  // A source without subitems and attributes costs exactly one draw; a target
  // subitem without a namesake costs none and stays as it was.
  ZDataItem target("T"), source("S");
  target.AddSubItem(U("Alone"))->Value().SetText(U("kept"));
  source.Value().SetText(U("sv"));
  zrandom::Seed(5);
  ZDataItem::RandomMerge(target, source, true);
  uint32_t after = zrandom::Next32();
  zrandom::Seed(5);
  uint32_t first = zrandom::Next32();
  EXPECT_EQ(zrandom::Next32(), after);
  EXPECT_EQ(target.Value().AsString().ToUtf8(), (first & 1) ? "sv" : "");
  EXPECT_EQ(Dump(*target.FirstSubItem()), "Alone=kept");
}

TEST(RandomMergeTest, NamesakesMeetInOrderAndSourceIsConsumed) {
  for (uint64_t seed = 0; seed < 40; ++seed) {
    ZDataItem target("T"), source("S");
    Build(target, "t");
    Build(source, "s");
    zrandom::Seed(seed);
    ZDataItem::RandomMerge(target, source, false);
    // Every source Osc met a target Osc and was deleted; the unmatched one stays.
    EXPECT_EQ(source.CountSubItemsRecursive(U("Osc")), 0);
    ASSERT_NE(source.FindSubItem(U("OnlySource")), nullptr);
    EXPECT_NE(target.FindSubItem(U("OnlyTarget")), nullptr);
    // Without deep, no matched item is mixed: each is wholly a t or an s item.
    for (ZDataItem* c = target.FirstSubItem(); c; c = c->Next()) {
      if (!SameItemName(c->Name(), U("Osc"))) continue;
      std::string tag = c->Value().AsString().ToUtf8().substr(0, 1);
      EXPECT_EQ(c->GetAttributeText(ZHashedKey(U("Level")), ZString()).ToUtf8(), tag + "L");
      EXPECT_EQ(c->FirstSubItem()->GetAttributeText(ZHashedKey(U("A")), ZString()).ToUtf8(), tag);
    }
  }
}

}  // namespace
