// The joins of the model's long lists: each product and each definition entry finds
// its state item and its database entry without a walk of the other list, and
// finds the same ones a walk would.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "data/sub_item_index.h"
#include "manager/packages/package.h"
#include "manager/packages/package_testing.h"

namespace kv::packages_internal {
namespace {

int64_t VisitsOf(const std::function<void()>& run) {
  const int64_t before = kv::data_internal::AttributeLookupVisits();
  run();
  return kv::data_internal::AttributeLookupVisits() - before;
}

// n products, the state of every odd one stored in reverse order, plus a second
// state item for product 1 that must lose to the first.
void AddonLists(TestModel& t, int n) {
  std::string products = "<P server=\"x\">";
  for (int i = 0; i < n; ++i) products += "<item name=\"P" + std::to_string(i) + "\" url=\"/p\"/>";
  ReadXmlText(t.model.productList, products + "</P>");
  std::string state = "<Settings>";
  for (int i = n - 1; i >= 0; i -= 2) state += "<item name=\"P" + std::to_string(i) + "\" Installed=\"1\"/>";
  state += "<item name=\"P1\" Installed=\"0\"/>";
  ReadXmlText(t.model.addonSettings, state + "</Settings>");
}

TEST(ModelJoins, AddonItemsFindTheirStateInLinearWork) {
  int64_t visits[2];
  for (int round = 0; round < 2; ++round) {
    const int n = 4000 << round;
    TestModel t;
    AddonLists(t, n);
    visits[round] = VisitsOf([&] { t.model.CreateAddonItems(); });
    ASSERT_EQ(t.model.addonItems.Count(), n);
    // Odd products had state (the first of two wins), even ones get a new item.
    EXPECT_TRUE(t.model.addonItems[1]->installed);
    EXPECT_TRUE(t.model.addonItems[n - 1]->installed);
    EXPECT_FALSE(t.model.addonItems[0]->installed);
    EXPECT_EQ(t.model.addonItems[0]->state->Parent(), &t.model.addonSettings);
    EXPECT_EQ(t.model.addonSettings.SubItemCount(), n / 2 + 1 + n / 2);
    // Accents fold as a walk folds them; case does not.
    t.model.addonItems.DeleteAll();
    ReadXmlText(t.model.productList, "<P server=\"x\"><item name=\"Caf\xc3\xa9\" url=\"/c\"/>"
                                      "<item name=\"cafe\" url=\"/c\"/></P>");
    ReadXmlText(t.model.addonSettings, "<Settings><item name=\"Cafe\" Installed=\"1\"/></Settings>");
    t.model.CreateAddonItems();
    EXPECT_TRUE(t.model.addonItems[0]->installed);
    EXPECT_FALSE(t.model.addonItems[1]->installed);
    EXPECT_EQ(t.model.addonSettings.SubItemCount(), 2);
  }
  // A walk per product compares n * n / 4 state items at least.
  EXPECT_LE(visits[0], 2 * 4000);
  EXPECT_LE(visits[1], 2 * 8000);
}

TEST(ModelJoins, PackageRecordsFindDatabaseAndStateInLinearWork) {
  int64_t visits[2];
  for (int round = 0; round < 2; ++round) {
    const int n = 3000 << round;
    TestModel t;
    std::string definition = "<D>";
    for (int i = 0; i < n; ++i) definition += "<files path=\"Data/S" + std::to_string(i) + "\"/>";
    t.Definition(definition + "<files path=\"Data/S5\"/></D>");
    // The database holds ten entries per definition entry, reversed, and a second
    // entry for S5 that must lose to the first.
    std::string database = "<DB>";
    for (int i = 10 * n - 1; i >= 0; --i)
      database += "<packages name=\"Data_S" + std::to_string(i) + "\"><package version=\"1\"/></packages>";
    t.Database(database + "<packages name=\"Data_S5\"/></DB>");
    t.State("<Settings><item name=\"Data_S2\" Installed=\"1\"/></Settings>");
    visits[round] = VisitsOf([&] { t.model.LoadPackageDatabase(); });
    ASSERT_EQ(t.model.packages.Count(), n + 1);
    ZPackage& s5 = *t.model.packages[5];
    ASSERT_NE(s5.databaseNode, nullptr);
    EXPECT_EQ(s5.databaseNode->SubItemCount(), 1);
    EXPECT_EQ(t.model.packages[n]->databaseNode, s5.databaseNode);
    EXPECT_EQ(t.model.packages[n]->state, s5.state);
    EXPECT_EQ(t.model.packages[2]->state, t.model.packageSettings.FirstSubItem());
    EXPECT_EQ(t.model.packageSettings.SubItemCount(), n);
  }
  EXPECT_LE(visits[0], 4 * 3000);
  EXPECT_LE(visits[1], 4 * 6000);
}

}  // namespace
}  // namespace kv::packages_internal
