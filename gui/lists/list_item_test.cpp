// The rows and the standard model: the packed state, definition attributes, keys
// and their order, the menu row's markup and owned submenu, and moving items.
#include "gui/lists/list_item.h"

#include <gtest/gtest.h>

#include <string>

#include "data/data_item.h"
#include "data/xml_entities.h"
#include "gui/lists/list_model.h"
#include "gui/window/control.h"

namespace {

// Each case sets all five values on a fresh item and compares the whole byte, so a bit in the
// wrong place shows up as well as a missing one. Check 7 with the flags off gives 7 & 3 = 3 and
// leaves the enabled bit, 4, clear.
TEST(ListItems, StatePacksTheFlags) {
  struct Case {
    int32_t check;
    bool enabled, selected, open, hasCheckBox;
    uint8_t state;
  } cases[] = {
      {0, true, false, false, true, 4 | 32},  // the defaults
      {1, false, false, false, false, 1},
      {2, true, true, true, true, 2 | 4 | 8 | 16 | 32},
      {7, false, false, false, false, 3},  // only the two low bits of the check count
  };
  for (const Case& c : cases) {
    ZListTextItem item;
    item.SetCheck(c.check);
    item.SetEnabled(c.enabled);
    item.SetSelected(c.selected);
    item.SetOpen(c.open);
    item.SetHasCheckBox(c.hasCheckBox);
    EXPECT_EQ(item.GetState(), c.state) << c.check;
  }
}

TEST(ListItems, TextRowsReadTheirAttributesAndCompareByKey) {
  ZDataItem node("item");
  node.SetAttribute(ZHashedKey("text"), ZVariant(ZString::FromUtf8("Électrique")));
  node.SetAttribute(ZHashedKey("check"), ZVariant(int32_t(2)));
  // Both flags arrive as strings and have to be converted. Each is the opposite of the row's
  // default, so an attribute that was ignored would fail the checks below.
  node.SetAttribute(ZHashedKey("hascheckbox"), ZVariant(ZString("0")));
  node.SetAttribute(ZHashedKey("selected"), ZVariant(ZString("1")));
  ZListTextItem item;
  item.ReadAttributes(node);
  EXPECT_EQ(item.GetKeyText().ToUtf8(), "Électrique");
  EXPECT_EQ(item.GetCheck(), 2);
  EXPECT_FALSE(item.GetHasCheckBox());
  EXPECT_TRUE(item.GetSelected());
  EXPECT_TRUE(item.GetEnabled());  // absent: unchanged
  EXPECT_TRUE(item.HasKey());
  // Accents and case fold; the result is the difference at the first mismatch.
  EXPECT_EQ(item.CompareText(ZString("electrique")), 0);
  // Both texts agree up to "electr"; there "i" sorts before "o", which makes the result negative.
  EXPECT_LT(item.CompareText(ZString("Electro")), 0);
  ZListTextItem other;
  other.GetContentRef()->MakeWritable().SetText(ZString("Drums"));
  EXPECT_GT(item.CompareTo(other), 0);
  // Exact negation holds because the result is a difference of characters and not just a sign:
  // folded "e" against "d" one way, "d" against "e" the other.
  EXPECT_EQ(other.CompareTo(item), -item.CompareTo(other));
}

TEST(ListItems, MenuRowsShowTheIconRowMarkupAndHaveNoKey) {
  ZListItem row(ZString("Open <file>"), 3, 42);
  EXPECT_EQ(row.UserValue(), 42);
  EXPECT_FALSE(row.HasKey());
  EXPECT_TRUE(row.GetKeyText().IsEmpty());
  const ZContent* c = row.GetContent().Get();
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->Has(ZContent::kRichText));
  EXPECT_TRUE(c->Has(ZContent::kOwnBorderX) && c->Has(ZContent::kOwnBorderY));
  EXPECT_EQ(c->borderX, 0);
  EXPECT_EQ(c->borderY, 0);
  // The shared content: a copy of the reference, not of the content.
  EXPECT_EQ(row.GetContent().Get(), c);
  // The row comes back as a bare pointer and no model takes it here, so the test deletes it
  // itself.
  ZListItem* hint = ZListItem::FromHint(ZString("Help"), ZString("Displays information about the control."), 30, 2);
  EXPECT_EQ(hint->UserValue(), 2);
  EXPECT_TRUE(hint->GetContent().Get()->Has(ZContent::kRichText));
  delete hint;
}

// Logs the id of each destroyed control, which lets the test check both that a submenu went and in
// which order.
struct Destroyed : ZEventReceiver {
  std::string log;
  void On(ZEventArgs24* a) { log += static_cast<ZControl*>(a->sender)->Id().ToUtf8() + " "; }
};

TEST(ListItems, AMenuRowOwnsItsSubmenu) {
  ZControl placeholder(ZControl::kPlaceholder);
  ZControl owner(&placeholder, ZString("owner"));
  Destroyed destroyed;
  // Makes a control under the common owner with its destroy event connected to the log.
  auto make = [&](const char* id) {
    auto* c = new ZControl(&owner, ZString(id));
    c->destroyEvent.Connect(&destroyed, &Destroyed::On);
    return c;
  };
  {
    // The row lives in a block of its own so that its destructor runs before the last checks.
    ZListItem row(ZString("More"), -1, 0);
    EXPECT_FALSE(row.HasSubmenu());
    row.SetSubmenu(make("first"));
    row.SetSubmenu(row.Submenu());  // the same one stays
    EXPECT_EQ(destroyed.log, "");
    row.SetSubmenu(make("second"));  // replaces and deletes the first
    EXPECT_EQ(destroyed.log, "first ");
    EXPECT_EQ(row.Submenu()->Id().ToUtf8(), "second");
  }
  // The second control was destroyed by the row's destructor, and the first was not logged again.
  EXPECT_EQ(destroyed.log, "first second ");
  // Destroyed submenus also leave their parent's list of children.
  EXPECT_TRUE(owner.Children().empty());
}

// Five rows named 0 to 4 are moved once per case. Indices outside the model are clamped: -5 to 99
// acts as 0 to 4 and gives 12340, and 99 to -1 acts as 4 to 0 and gives 40123.
TEST(ListModels, MoveItemClampsAndShiftsTheOthers) {
  struct Case {
    int32_t from, to;
    const char* order;
  } cases[] = {
      {0, 3, "12304"}, {4, 1, "04123"}, {2, 2, "01234"}, {-5, 99, "12340"}, {99, -1, "40123"},
  };
  for (const Case& c : cases) {
    ZListModel model;
    for (int i = 0; i < 5; ++i) {
      auto* item = new ZListTextItem();
      item->GetContentRef()->MakeWritable().SetText(ZString::FromUtf8(std::to_string(i).c_str()));
      model.Append(item);
    }
    // The result is the target as passed in, so the out-of-range cases expect 99 and -1 back.
    EXPECT_EQ(model.MoveItem(c.from, c.to), c.to);
    std::string order;
    for (int i = 0; i < model.GetCount(); ++i) order += model.GetItem(i)->GetKeyText().ToUtf8();
    EXPECT_EQ(order, c.order) << c.from << " -> " << c.to;
    EXPECT_EQ(model.IndexOf(model.GetItem(3)), 3);
  }
  // With no items the move does nothing and still returns its target.
  ZListModel empty;
  EXPECT_EQ(empty.MoveItem(0, 4), 4);
  EXPECT_EQ(empty.IndexOf(nullptr), -1);
}

}  // namespace
