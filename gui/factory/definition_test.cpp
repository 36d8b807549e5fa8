/*
 * Builds controls and layouts from XML text and compares the outcome, often as a compact tree
 * string, and tests the registry that finds creators by element and value key. Definition::Build
 * runs ReadDefinitionText and BuildDefinition on the fixture's window and returns either Tree's
 * text or the error with its context. Building adds to what a window already has, so the table
 * tests delete and recreate win for each row. The registry tests share one slot and empty it with
 * FillElementRegistrySlot(nullptr), so that the next EnsureElementRegistry builds afresh.
 */
#include "gui/factory/definition.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <typeinfo>

#include "app/module.h"
#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/corner_layout.h"
#include "gui/factory/display.h"
#include "gui/factory/element_registry.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/layout_testing.h"
#include "gui/content/definition_numbers.h"
#include "gui/factory/object_layout.h"
#include "tests/support/string_helpers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_dump.h"
#include "param/param_value.h"

namespace {

using kvtest::U;

// Names a layout by the first cast that succeeds, so a class derived from another one here must be
// tested before its base.
std::string Kind(ZLayout* l) {
  if (dynamic_cast<ZGridLayout*>(l)) return "grid";
  if (auto* s = dynamic_cast<ZSideLayout*>(l)) {
    static const char* const sides[] = {"left", "right", "top", "bottom"};
    return sides[s->direction & 3];
  }
  if (auto* o = dynamic_cast<ZObjectLayout*>(l)) return o->orientation ? "vertical" : "horizontal";
  if (dynamic_cast<ZOverlayLayout*>(l)) return "overlay";
  if (dynamic_cast<ZCornerLayout*>(l)) return "corner";
  if (dynamic_cast<ZRectLayout*>(l)) return "occupyborder";
  return "?";
}

// id:type <layout:ids>... client=id {children}
std::string Tree(ZControl* c) {
  // Writes id:type, then the layouts with the ids in their control lists, the client control and
  // the children, recursively. A control in a corner layout's band is missing from that layout's
  // list, as it belongs to the band.
  std::string out = c->Id().ToUtf8() + ":" + std::to_string(c->ControlType());
  for (ZLayout* l : c->Layouts()) {
    out += " <" + Kind(l) + ":";
    for (int32_t i = 0; i < l->Controls().Count(); ++i) out += (i ? "," : "") + l->Controls()[i]->Id().ToUtf8();
    out += ">";
  }
  if (c->ClientControl()) out += " client=" + c->ClientControl()->Id().ToUtf8();
  if (!c->Children().empty()) {
    out += " {";
    for (size_t i = 0; i < c->Children().size(); ++i) out += (i ? " " : "") + Tree(c->Children()[i]);
    out += "}";
  }
  return out;
}

struct Definition : ZLayoutTree {
  // Builds the document on the window; the reader's or builder's error as text.
  std::string Build(const std::string& xml) {
    ZDataItem root;
    try {
      ReadDefinitionText(xml, U("def.xml"), root);
      BuildDefinition(*win, root);
    } catch (const ZException& e) {
      return "error: " + e.message.ToUtf8() + " (" + e.context.ToUtf8() + ")";
    }
    return Tree(win);
  }
};

TEST_F(Definition, ControlsJoinTheNewestLayoutOfTheirOwner) {
  struct Case {
    const char* what;
    const char* xml;
    const char* tree;
  } cases[] = {
      {"a column of two", R"(<w id="w"><vertical><control id="a"/><control id="b"/></vertical></w>)",
       "w:4 <vertical:a,b> {a:4 b:4}"},
      {"a control under a control joins no layout",
       R"(<w id="w"><vertical/><control id="p"><control id="c"/></control></w>)", "w:4 <vertical:> {p:4 {c:4}}"},
      {"clientlayout under a layout makes the client control",
       R"(<w id="w"><top><control id="a"/><control id="c" clientlayout="1"/><control id="b"/></top></w>)",
       "w:4 <top:a,b> client=c {a:4 c:4 b:4}"},
      {"a nested layout takes the later outer siblings",
       R"(<w id="w"><horizontal><control id="a"/><vertical><control id="b"/></vertical><control id="c"/></horizontal></w>)",
       "w:4 <horizontal:a> <vertical:b,c> {a:4 b:4 c:4}"},
      {"unknown names are skipped",
       R"(<w id="w"><grid><item/><control id="a"/><knobz/><button id="x"/><control id="b"/></grid></w>)",
       "w:4 <grid:a,b> {a:4 b:4}"},
      {"case of a key does not matter", R"(<w id="w"><GRID><Control id="a"/></GRID></w>)", "w:4 <grid:a> {a:4}"},
      {"display and editor", R"(<w id="w"><left><display id="d"/><editor id="e"/></left></w>)",
       "w:4 <left:d,e> {d:5 e:6}"},
      {"every side and the overlay",
       R"(<w id="w"><right/><bottom/><overlay><control id="o"/></overlay></w>)",
       "w:4 <right:> <bottom:> <overlay:o> {o:4}"},
      {"a corner layout takes its children by target, the border layout none",
       R"(<w id="w"><corner><control id="tl" target="corner0"/><control id="band" target="TOP"/></corner>)"
       R"(<occupyborder x1="3"><control id="in"/></occupyborder></w>)",
       "w:4 <corner:tl> <occupyborder:> {tl:4 band:4 in:4}"},
      {"a second client control replaces the first",
       R"(<w id="w"><control id="a" clientlayout="1"/><control id="b" clientlayout="1"/></w>)",
       "w:4 client=b {a:4 b:4}"},
  };
  for (const Case& c : cases) {
    delete win;
    win = new ZControl(&placeholder, "win");
    win->SetStyle(&style);
    EXPECT_EQ(Build(c.xml), c.tree) << c.what;
  }
  // The first client control gave its flag back.
  EXPECT_FALSE(win->Children()[0]->flags.managedByParent);
  // This check and the one before it look at the window of the last row, where b took over from a;
  // a row added after that one would change what they test.
  EXPECT_TRUE(win->Children()[1]->flags.managedByParent);
}

TEST_F(Definition, ClientLayoutWithoutAParentAndAFreeChildAreLeftAlone) {
  ZControl* lone = new ZControl(&placeholder, "lone");
  ZDataItem node("control");
  node.SetAttribute(ZHashedKey("clientlayout"), ZVariant(int32_t(1)));
  lone->ReadAttributes(node);
  EXPECT_EQ(lone->ClientControl(), nullptr);
  EXPECT_FALSE(lone->flags.managedByParent);
  delete lone;
  // The add-to-layout flag on a parent without layouts keeps a free child.
  ZDataItem child("control");
  child.SetAttribute(ZHashedKey("id"), ZVariant("free"));
  // The item's name, "control", selects the creator, and the last argument is the add-to-layout
  // flag. EnsureElementRegistry is called here so that the test also works when it runs alone.
  EnsureElementRegistry().CreateElement(win, child, true);
  ASSERT_EQ(win->Children().size(), 1u);
  EXPECT_EQ(win->Children()[0]->ownerLayout, nullptr);
}

// A row holds the attributes of one control and a predicate on the result. An absent attribute and
// an unknown value can differ: controltype gives 4 when absent and 2 when unknown, layoutplacement
// 1 and 0. Placement names combine into one number, so "right,bottom" is 10.
TEST_F(Definition, AttributesAndTheirFallbacks) {
  struct Case {
    const char* attributes;
    std::function<bool(ZControl*)> holds;
  } cases[] = {
      {"", [](ZControl* c) { return c->ControlType() == 4 && c->Id().IsEmpty() && c->fontIndex == 0 &&
                                    c->layoutPlacement == 1 && c->help.showHelp && c->flags.tabStop; }},
      {R"(controltype="")", [](ZControl* c) { return c->ControlType() == 2; }},
      {R"(controltype="knobby")", [](ZControl* c) { return c->ControlType() == 2; }},
      {R"(controltype="EMPTY")", [](ZControl* c) { return c->ControlType() == 0; }},
      {R"(font="LaRgE2")", [](ZControl* c) { return c->fontIndex == 5; }},
      {R"(font="huge")", [](ZControl* c) { return c->fontIndex == 0; }},
      {R"(layoutplacement="right,bottom")", [](ZControl* c) { return c->layoutPlacement == 10; }},
      {R"(layoutplacement="middle")", [](ZControl* c) { return c->layoutPlacement == 0; }},
      {R"(caption="Hello")", [](ZControl* c) { return c->Caption() == ZString("Hello") && c->CaptionType() == 2; }},
      {R"(caption="Hello" captiontype="large")", [](ZControl* c) { return c->CaptionType() == 3; }},
      {R"(captiontype="huge")", [](ZControl* c) { return c->CaptionType() == 0; }},
      {R"(help="Some help" useparenthelp="1")",
       [](ZControl* c) { return c->help.text == ZString("Some help") && c->help.useParentHelp; }},
      {R"(autodetectminimalsize="0")", [](ZControl* c) { return !c->autoMinimalWidth && !c->autoMinimalHeight; }},
      {R"(posx="12abc" posy="-7" sizex="x" minclientsizey="80")",
       [](ZControl* c) {
         // Leading digits count and the rest is ignored: "12abc" is 12, and "x", with none, is 0.
         return c->placement.position == ZPoint{12, -7} && c->placement.size.x == 0 && c->minClientSize.y == 80;
       }},
      {R"(colorize="FF8000" layoutratiox="0" layoutborderx="3")",
       [](ZControl* c) { return c->Colorize() == 0xFFFF8000u && c->layoutRatio.x == 0 && c->layoutBorder.x == 3; }},
      {R"(visible="0" enabled="0" tabstop="0")",
       [](ZControl* c) { return !c->IsVisible() && !c->IsEnabled() && !c->flags.tabStop; }},
      {R"(collapsable="1" collapsed="1" plastic="1" overlaycontrol="1")",
       [](ZControl* c) { return c->collapse.collapsable && c->IsCollapsed() && c->plastic && c->flags.overlayControl; }},
      {R"(closeonescape="0" movetoscreencenter="0" autosavestate="0" savewindowpos="0" savewindowsize="0" enablesavestate="0" savesubcontrolstate="0")",
       [](ZControl* c) {
         return !c->flags.closeOnEscape && !c->moveToScreenCenter && !c->flags.autoSaveState && !c->saveWindowPos &&
                !c->saveWindowSize && !c->enableSaveState && !c->saveSubControlState;
       }},
  };
  for (const Case& k : cases) {
    std::string xml = std::string("<w><vertical><control ") + k.attributes + "/></vertical></w>";
    delete win;
    win = new ZControl(&placeholder, "win");
    win->SetStyle(&style);
    const std::string tree = Build(xml);
    // rfind with position 0 matches just a prefix. ASSERT stops the test here, before
    // Children()[0] is read from a window that was not built.
    ASSERT_EQ(tree.rfind("error", 0), std::string::npos) << tree;
    ASSERT_EQ(win->Children().size(), 1u);
    EXPECT_TRUE(k.holds(win->Children()[0])) << k.attributes;
  }
  // "showhelp" 0 leaves the flag; an empty "help" touches neither help flag.
  ZControl* c = new ZControl(win, "c");
  c->help.showHelp = false;
  c->help.useParentHelp = true;
  ZDataItem node("control");
  node.SetAttribute(ZHashedKey("showhelp"), ZVariant("0"));
  node.SetAttribute(ZHashedKey("help"), ZVariant(""));
  c->ReadAttributes(node);
  EXPECT_FALSE(c->help.showHelp);
  EXPECT_TRUE(c->help.useParentHelp);
  // Without the attribute the same read turns showHelp on, so the 0 was what held it back above.
  node.RemoveAttribute(ZHashedKey("showhelp"));
  c->ReadAttributes(node);
  EXPECT_TRUE(c->help.showHelp);
}

// Numbers at the ends of the 32-bit range are held to what the layout computes in,
// and a window of such controls lays out (the sanitizer build checks the arithmetic).
TEST_F(Definition, ExtremeNumbersAreHeldToTheLayoutsRange) {
  // The two ends of int32 and a number beyond 32 bits; the last has no minus sign and so is held
  // at the positive bound.
  for (const char* v : {"2147483647", "-2147483648", "99999999999"}) {
    SCOPED_TRACE(v);
    std::string attributes;
    for (const char* key : {"posx", "posy", "sizex", "sizey", "minclientsizex", "minclientsizey", "layoutratiox",
                            "layoutratioy", "layoutborderx", "layoutbordery"})
      attributes += std::string(key) + "=\"" + v + "\" ";
    delete win;
    win = new ZControl(&placeholder, "win");
    win->SetStyle(&style);
    const std::string tree = Build("<w><vertical><control " + attributes + "/><control " + attributes +
                                   "/></vertical><horizontal><control " + attributes + "/></horizontal></w>");
    ASSERT_EQ(tree.rfind("error", 0), std::string::npos) << tree;
    const ZControl* c = win->Children()[0];
    // The sign picks the bound: "-2147483648" becomes -kMaxDefinitionNumber, the other two
    // kMaxDefinitionNumber.
    const int32_t held = v[0] == '-' ? -kMaxDefinitionNumber : kMaxDefinitionNumber;
    EXPECT_EQ(c->placement.size.x, held);
    EXPECT_EQ(c->minClientSize.y, held);
    EXPECT_EQ(c->layoutBorder.x, held);
    win->ComputeMinimalSize();
    win->placement.size = {400, 300};
    win->RelayoutWindow();
  }
}

TEST_F(Definition, CaptionTypeOfALaidOutWindowLaysItOutAgain) {
  win->RelayoutWindow();
  const int32_t before = win->placement.relayoutCount;
  ZDataItem node("w");
  node.SetAttribute(ZHashedKey("captiontype"), ZVariant("large"));
  win->ReadAttributes(node);
  EXPECT_EQ(win->CaptionType(), 3);
  EXPECT_GT(win->placement.relayoutCount, before);
}

TEST_F(Definition, StructureOfALaidOutTree) {
  // Automatic sizing is switched off so that the window keeps the 100 x 60 from which the expected
  // positions are worked out.
  win->autoSize = false;
  // The strip is as high as the larger of its children's minimums, 20, and splits the 100 into two
  // cells of 50. The client control gets the remaining 60 - 20 = 40 from y = 20. The hidden
  // control keeps size 0.
  win->placement.size = {100, 60};
  ASSERT_EQ(Build(R"(<w id="w"><top><control id="a" minclientsizey="20"/><control id="b" minclientsizey="10"/></top>
                   <grid/><control id="c" clientlayout="1" useparenthelp="1"/><control id="hidden" visible="0"/></w>)"),
            "w:4 <top:a,b> <grid:> client=c {a:4 b:4 c:4 hidden:4}");
  ZDataItem doc("ControlStructure");
  try {
    win->RelayoutWindow();
    win->WriteStructure(doc);
  } catch (const ZException& e) {
    FAIL() << e.message.ToUtf8();
  }
  // Plain controls and their layouts report no growth; a top strip places its
  // children side by side and leaves the rest to the client control.
  EXPECT_EQ(kvtest::Dump(doc),
            "ControlStructure[ID=\"w\"][SUBCONTROLS=\"4\"][ResizableX=\"0\"][ResizableY=\"0\"][Pos=\"0,0\"]"
            "[MinSize=\"0,20\"][Size=\"100,60\"][TotalPos=\"0,0\"][LayoutRatio=\"100,100\"][ClientLayout=\"c\"]{"
            "layout=\"a, b, \";layout;"
            "control[ID=\"a\"][SUBCONTROLS=\"0\"][ResizableX=\"0\"][ResizableY=\"0\"][Pos=\"0,0\"][MinSize=\"0,20\"]"
            "[Size=\"50,20\"][TotalPos=\"0,0\"][LayoutRatio=\"100,100\"];"
            "control[ID=\"b\"][SUBCONTROLS=\"0\"][ResizableX=\"0\"][ResizableY=\"0\"][Pos=\"50,0\"][MinSize=\"0,10\"]"
            "[Size=\"50,20\"][TotalPos=\"50,0\"][LayoutRatio=\"100,100\"];"
            "control[ID=\"c\"][SUBCONTROLS=\"0\"][UseParentHelp=\"1\"][ResizableX=\"0\"][ResizableY=\"0\"]"
            "[Pos=\"0,20\"][MinSize=\"0,0\"][Size=\"100,40\"][TotalPos=\"0,20\"][LayoutRatio=\"100,100\"];"
            "control[ID=\"hidden\"][SUBCONTROLS=\"0\"][Visible=\"0\"][VisibleControl=\"0\"][ResizableX=\"0\"]"
            "[ResizableY=\"0\"][Pos=\"0,0\"][MinSize=\"0,0\"][Size=\"0,0\"][TotalPos=\"0,0\"][LayoutRatio=\"100,100\"]}");
}

TEST_F(Definition, BrokenDocumentsNameTheFileAndLine) {
  struct Case {
    const char* xml;
    const char* result;
  } cases[] = {
      {"<w>\n<vertical>\n<control id=\"a\"\n",
       "error: Invalid file contents. Invalid character found where attribute was expected. ' ' (def.xml, line 3)"},
      {"<w>\n<vertical><control id=\"a\"/></horizontal>\n</w>",
       "error: Invalid file contents. Invalid closing element name. (def.xml, line 2)"},
      // A bogus value reads as the number its leading digits give; unknown keys are skipped.
      {R"(<w id="w"><vertical layoutspace="x9"><control id="a" posx="--3" layoutratiox="7up"/><nokey/></vertical></w>)",
       "w:4 <vertical:a> {a:4}"},
      // A bad target fails the build; what was made so far stays, the rest is not made.
      {R"(<w id="w"><left><control id="a"/></left><corner><control id="b" target="middle"/><control id="c" target="top"/></corner></w>)",
       "error: Invalid target for corner layout. ()"},
      {R"(<w id="w"><corner><control id="b"/></corner></w>)", "error: Could not find required attribute (target). ()"},
  };
  for (const Case& c : cases) {
    delete win;
    win = new ZControl(&placeholder, "win");
    win->SetStyle(&style);
    EXPECT_EQ(Build(c.xml), c.result) << c.xml;
  }
  // Looks at the window of the last row: b was created and added to its parent before its missing
  // target threw, so it is a child but stands in no layout.
  EXPECT_EQ(Tree(win), "w:4 <corner:> {b:4}");
  // A document that does not parse builds nothing; one read after it works.
  delete win;
  win = new ZControl(&placeholder, "win");
  win->SetStyle(&style);
  // The closing tag lacks its final bracket, so the reader throws and BuildDefinition is not
  // reached.
  EXPECT_EQ(Build("<w><vertical><control id=\"z\"/></vertical"),
            "error: Invalid file contents. Invalid closing element syntax. 'vertical' (def.xml, line 1)");
  // The id is still "win": the root's attributes were not read either.
  EXPECT_EQ(Tree(win), "win:4");
  EXPECT_EQ(Build(R"(<w id="w"><vertical><control id="z"/></vertical></w>)"), "w:4 <vertical:z> {z:4}");
}

// Controls nested as deep as a window may hold them are built; one level more is
// refused before its pictures can take memory by the depth and area.
TEST_F(Definition, ControlsNestedPastTheDepthBoundAreRefused) {
  int32_t above = 0;
  // Counts win itself and its ancestors, as they use up part of the bound.
  for (const ZControl* c = win; c != nullptr; c = c->Parent()) ++above;
  const auto nested = [](int32_t levels) {
    // The root element is win itself, so levels counts just the controls below it, with p0 the
    // outermost.
    std::string xml = "<w id=\"w\">";
    for (int32_t i = 0; i < levels; ++i) xml += "<control id=\"p" + std::to_string(i) + "\">";
    for (int32_t i = 0; i < levels; ++i) xml += "</control>";
    return xml + "</w>";
  };
  // If win has one parent, above is 2, and a bound of 64 leaves 62 levels.
  const int32_t allowed = kMaxControlDepth - above;
  EXPECT_EQ(Build(nested(allowed)).rfind("w:", 0), 0u);
  const ZControl* innermost = win;
  while (!innermost->Children().empty()) innermost = innermost->Children()[0];
  EXPECT_EQ(innermost->Id().ToUtf8(), "p" + std::to_string(allowed - 1));

  delete win;
  win = new ZControl(&placeholder, "win");
  win->SetStyle(&style);
  EXPECT_EQ(Build(nested(allowed + 1)), "error: Controls are nested more than 64 deep. ()");
  // Runs on the window the refused build has just left, whose partial chain stays; being far past
  // the bound gives the same message as being one past it.
  EXPECT_EQ(Build(nested(900)), "error: Controls are nested more than 64 deep. ()");
}

TEST_F(Definition, AFileThatCannotBeOpenedIsNamed) {
  kvtest::TempDir dir;
  ZDataItem root;
  const ZString path = U(dir / "missing.xml");
  try {
    LoadDefinitionFile(path, root);
    // FAIL returns from the test and does not throw, so the catch below does not swallow it.
    FAIL();
  } catch (const ZException& e) {
    // Named adds a comma and more just when the inner context is not empty, so this one is the
    // bare path.
    EXPECT_EQ(e.context, path);
  }
}

TEST(ElementRegistry, KeysAndCounts) {
  FillElementRegistrySlot(nullptr);
  ZElementRegistry& r = EnsureElementRegistry();
  EXPECT_EQ(&r, &EnsureElementRegistry());
  // This library's keys: the layouts it has, the plain control, display and editor.
  EXPECT_EQ(r.ValueCount(), 30);
  // Bounds and not an exact number: some element keys, such as "button", have no creator here.
  EXPECT_GE(r.ElementCount(), 11);
  EXPECT_LT(r.ElementCount(), 47);
  for (const char* name : {"grid", "GRID", "Grid", "vertical", "control", "Display"})
    EXPECT_NE(r.FindElementCreator(ZString(name)), nullptr) << name;
  // Near misses: a part of a key, a longer word, the empty name, a leading space, a value key and
  // an element key without a creator.
  for (const char* name : {"gri", "grids", "", " grid", "int", "button"})
    EXPECT_EQ(r.FindElementCreator(ZString(name)), nullptr) << name;
  EXPECT_EQ(r.FindValueCreator(ZString("grid")), nullptr);

  ZDataItem a("value"), b("value");
  a.SetAttribute(ZHashedKey("type"), ZVariant("int"));
  b.SetAttribute(ZHashedKey("type"), ZVariant("int32"));
  auto va = r.CreateValue(a), vb = r.CreateValue(b);
  // typeid of the dereferenced pointers gives the dynamic type, so this shows that both names make
  // the same class.
  EXPECT_EQ(typeid(*va), typeid(*vb));
}

// The inherited constructor takes the key, so this one class can be registered under many names;
// Create makes a plain control and hands it with the node to FinishControl.
struct StubCreator final : ZElementCreator {
  using ZElementCreator::ZElementCreator;
  void Create(ZControl* parent, ZDataItem& node, bool addToLayout) override {
    FinishControl(new ZControl(parent, ZString("stub")), node, addToLayout);
  }
};
std::unique_ptr<ZElementCreator> MakeStub(const char* key) {
  return std::make_unique<StubCreator>(key);
}
// Throws while the registry is being filled, when the makers are called, and not when the row is
// supplied.
std::unique_ptr<ZElementCreator> FailToAllocate(const char*) {
  throw std::bad_alloc();
}

TEST(ElementRegistry, SuppliedCreatorsFillTheVocabulary) {
  std::vector<ZElementCreatorRow> rows;
  FillElementRegistrySlot(nullptr);
  // The count without supplied creators, which the end of the test must return to.
  const int32_t own = EnsureElementRegistry().ElementCount();
  // Collects the element keys that have no creator yet; the supplied rows fill exactly these, so
  // the total comes to 47.
  for (int32_t i = 0; i < kElementKeyCount; ++i)
    if (!EnsureElementRegistry().FindElementCreator(ZString(kDefinitionKeys[i])))
      rows.push_back({kDefinitionKeys[i], MakeStub});
  // "int" is a value key and "nokey" is no key, so neither row can be an element creator and the
  // call reports false.
  EXPECT_FALSE(SupplyElementCreators(std::vector<ZElementCreatorRow>{{"int", MakeStub}, {"nokey", MakeStub}}));
  ASSERT_TRUE(SupplyElementCreators(rows));
  // Supplied rows take effect when a registry is built, so the existing one has to go first.
  FillElementRegistrySlot(nullptr);
  EXPECT_EQ(EnsureElementRegistry().ElementCount(), 47);
  EXPECT_EQ(EnsureElementRegistry().ValueCount(), 30);
  // Every key is found once, each in its table.
  for (int32_t i = 0; i < kElementKeyCount + kValueKeyCount; ++i) {
    const ZString key(kDefinitionKeys[i]);
    // kDefinitionKeys lists the element keys first and the value keys after them, so the index
    // tells which table must know the key.
    EXPECT_EQ(EnsureElementRegistry().FindElementCreator(key) != nullptr, i < kElementKeyCount) << i;
    EXPECT_EQ(EnsureElementRegistry().FindValueCreator(key) != nullptr, i >= kElementKeyCount) << i;
  }

  // An allocation failure part-way leaves the slot empty; the next call starts again.
  SupplyElementCreators(std::vector<ZElementCreatorRow>{{"zoomer", FailToAllocate}});
  FillElementRegistrySlot(nullptr);
  EXPECT_THROW(EnsureElementRegistry(), std::bad_alloc);
  EXPECT_EQ(ElementRegistrySlot(), nullptr);
  // Null makers withdraw the supplied creators, so the count drops back to own. Supplied rows
  // outlive the slot, and later tests in the same process would otherwise see them.
  for (ZElementCreatorRow& row : rows) row.make = nullptr;
  SupplyElementCreators(rows);
  EXPECT_EQ(EnsureElementRegistry().ElementCount(), own);
  EXPECT_NE(ElementRegistrySlot(), nullptr);
}

}  // namespace
