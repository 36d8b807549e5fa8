// The help pages and the documentation, on windows of the headless backend.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "app/module.h"
#include "data/data_item.h"
#include "gui/controls/static_controls.h"
#include "data/temp_file.h"
#include "gui/dialogs/control_help.h"
#include "gui/dialogs/documentation.h"
#include "gui/dialogs/help_window.h"
#include "gui/window/control_help.h"
#include "gui/controls/button.h"
#include "gui/styles/caption_buttons.h"
#include "gui/styles/caption_testing.h"
#include "graphics/core/font_testing.h"
#include "gui/window/control_testing.h"
#include "tests/support/gui_test_bed.h"

namespace {

namespace fs = std::filesystem;
ZString U(const char* s) { return ZString::FromUtf8(s); }

// A file that cannot be opened gives an empty string and no error, so callers can poll a file that
// does not exist yet. Binary mode leaves the line ends as they are on disk.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each tag is converted as a pair: the opening tag becomes a span whose class is the tag's own
// name, and the closing tag becomes a plain span end.
TEST(HelpMarkup, EveryTagOfTheHelpVocabularyBecomesHtml) {
  const char* spans[] = {"name", "shortcut", "shortcutnop", "control", "value", "range", "reference",
                         "symbol", "example", "cred", "cblue", "cgreen", "module"};
  for (const char* t : spans) {
    std::string tag = t;
    EXPECT_EQ(ConvertHelpMarkupToHtml(U(("<" + tag + ">x</" + tag + ">").c_str())).ToUtf8(),
              "<span class=\"" + tag + "\">x</span>")
        << tag;
  }
  // The rows hold the rules besides the spans. Letter case does not matter, and a closing p
  // vanishes because the opening one already gave the break. l1 is the smaller heading, h3, while
  // l2 and l3 both give h2. A tag with an attribute or a blank after the bracket is not recognised
  // and stays as written.
  const std::pair<const char*, const char*> cases[] = {
      {"a<p>b</p>", "a<br />b"},          {"<P>", "<br />"},
      {"<l1>A</l1>", "<h3>A</h3>"},       {"<l2>A</l2>", "<h2>A</h2>"},
      {"<l3>Title</l3>", "<h2>Title</h2>"}, {"<HEADER1>A</header1>", "<h3>A</h3>"},
      {"<header2>A</header2>", "<h2>A</h2>"}, {"<name x=1>", "<name x=1>"},
      {"< name>", "< name>"},              {"<b>b</b><li>i</li>", "<b>b</b><li>i</li>"},
  };
  for (auto [in, out] : cases) EXPECT_EQ(ConvertHelpMarkupToHtml(U(in)).ToUtf8(), out) << in;
  // Converting twice changes nothing.
  ZString once = ConvertHelpMarkupToHtml(U("<name>N</name><p><l1>x</l1>"));
  // This holds because the results are themselves outside the vocabulary: the text became <span
  // class="name">N</span><br /><h3>x</h3>, and none of these tags is replaced again.
  EXPECT_TRUE(ConvertHelpMarkupToHtml(once) == once);
}

TEST(HelpMarkup, IconTagsBecomeThisUnlessAWordFollows) {
  // The first character after the blanks decides. A capital or a digit means a name follows, so
  // the tag just goes; otherwise "This" takes its place. In "<img icon=1><img icon=2>Go" the first
  // tag is followed by "<" and gives "This", the second by "G" and gives nothing. A tag that is
  // never closed stays.
  const std::pair<const char*, const char*> cases[] = {
      {"<img icon=\"x\">", "This"},
      {"<img icon=1> Presets", " Presets"},
      {"<img icon=1> button", "This button"},
      {"<IMG ICON=1> 7", " 7"},
      {"<img icon=1><img icon=2>Go", "ThisGo"},
      {"a <img icon", "a <img icon"},
      // A tag that the removal of another completes is removed too.
      {"<img<img icon=1> ICON=2> Go", " Go"},
      {"x<img ic<img icon=1>On> A", "x A"},
  };
  for (auto [in, out] : cases) {
    ZString t = U(in);
    RemoveIconTags(t);
    EXPECT_EQ(t.ToUtf8(), out) << in;
  }
  // Many icons in one pass over the text.
  std::string many;
  // Each 16-character piece shrinks to the 4 characters " Go ", which gives the 800000 expected
  // below. Searching again from the start after each removal would make the time grow with the
  // square of the count.
  for (int i = 0; i < 200000; ++i) many += "<img icon=1> Go ";
  ZString t = U(many.c_str());
  RemoveIconTags(t);
  ASSERT_EQ(t.Length(), 200000 * 4);
  EXPECT_EQ(t.Mid(0, 8).ToUtf8(), " Go  Go ");
}

TEST(TempFilePath, RefusesNamesThatLeaveTheFolder) {
  kvtest::IsolatedFolders folders;
  // Two dots are refused even inside a name, as in "x..y", and so is the backslash, though Linux
  // would take it as an ordinary character. Refusal is an exception and not a repaired name, so
  // code that builds a file name from a window id has to clean it first.
  for (const char* bad : {"a/b.xml", "..", "a\\b", "x..y", ""})
    EXPECT_THROW(GetTempFilePath(U(bad)), ZException) << bad;
  ZString ok = GetTempFilePath(U("ControlStructure_w.xml"));
  EXPECT_EQ(fs::path(ok.ToUtf8()).filename(), "ControlStructure_w.xml");
}

// Shared base of the tests that document a window. The order of calls is MakeWindow, then Child
// for each control, then Show; after that the window can be handed to a writer. The bed is
// declared first and so is destroyed last, after the style and the recorded pages.
struct Docs : ::testing::Test {
  ZGuiTestBed bed;
  ZFlatTestStyle style;
  ZRecordingWindow* win = nullptr;
  std::vector<std::pair<std::string, bool>> pages;
  void SetUp() override {
    RegisterControlHelp();
    // The watcher captures the fixture itself, so it must be taken out again before the fixture
    // dies; TearDown does that.
    g_helpPageWatcher = [this](const ZString& p, bool tour) { pages.emplace_back(p.ToUtf8(), tour); };
  }
  // The hooks outlive the test otherwise, and a later test's F1 opens a real help page.
  void TearDown() override {
    g_helpPageWatcher = nullptr;
    g_controlHelpSlot.Set(nullptr);
    g_documentationWriterSlot.Set(nullptr);
  }
  ZRecordingWindow* MakeWindow(const char* id) {
    win = bed.NewWindow(id, {100, 100}, {300, 200});
    win->SetStyle(&style);
    // The layout is not kept in a variable: it attaches itself to the window, and Child finds it
    // again as the first entry of Layouts().
    new ZStackingTestLayout(win);
    return win;
  }
  // Creates a control and hands it to the parent's first layout. A parent without a layout still
  // gets the child, but nothing places it, so a container needs its layout before its first child.
  ZControl* Child(ZControl* parent, const char* id, ZPoint size, const char* help = "") {
    auto* c = new ZControl(parent, U(id));
    c->minClientSize = size;
    if (*help) c->SetHelp(U(help));
    if (!parent->Layouts().empty()) parent->Layouts().front()->AddControl(c);
    return c;
  }
  // Lays the window out after it is shown and drains the pending messages, so that sizes and
  // positions are settled when a test documents it. A test that adds a control later calls this
  // again.
  void Show() {
    win->modeless = true;
    win->Show();
    win->RelayoutWindow();
    bed.DrainPending();
  }
  void F1(const char* path) {
    bed.Script({ZScriptStep::Press("Close")});
    bed.Inject({{zmsg::kMouseMove, path}, {zmsg::kKeyDown, path, {}, 0, 112}});
  }
};

const std::string kPrologue =
    "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset><tagset "
    "name=\"shortcutnop\"><cgreen></tagset><tagset name=\"control\"><cgreen></tagset><tagset "
    "name=\"value\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset><tagset "
    "name=\"symbol\"><cgreen></tagset><tagset name=\"example\"><i></tagset><tagset "
    "name=\"range\"><cgreen></tagset><tagset name=\"module\"><b><cred></tagset>";

struct UsageControl : ZControl {
  using ZControl::ZControl;
  void GetHelpText(ZDataItem& node) override {
    ZControl::GetHelpText(node);
    node.SetAttribute(ZHashedKey("control"), ZVariant(U("Use it.")));
    node.AddSubItem(U("controlitem"))->Value() = ZVariant(U("Click"));
    node.AddSubItem(U("controlitem"))->Value() = ZVariant(U("Drag"));
  }
};

TEST_F(Docs, ImagesAreNumberedAndTheirWidthsScaled) {
  MakeWindow("win");
  ZDocWriter writer;
  // The picture the controls are cut from. It is wider than the widest control below, 1200, so
  // that the cut stays inside it.
  ZBitmap source(1300, 40);
  writer.source = &source;
  fs::path images = bed.folders.dir.path() / "images";
  fs::create_directories(images);
  writer.imagesFolder = ZString::FromUtf8(images.string());
  // The width is three quarters of the control's, rounded to the nearest whole number and capped
  // at 800. So 1000 gives 750, 10 gives 7.5 and then 8, 3 gives 2.25 and then 2, while 1200 would
  // give 900 and is cut to 800.
  const std::pair<int32_t, const char*> widths[] = {{1200, "800"}, {1000, "750"}, {2, "2"}, {3, "2"}, {10, "8"}};
  for (auto [w, expect] : widths) {
    ZControl* c = Child(win, "c", {w, 4});
    // The window is never shown in this test, so no layout pass sets the size; it is written into
    // the placement by hand.
    c->placement.size = {w, 4};
    std::string a = writer.ControlImageAttributes(c, ZString()).ToUtf8();
    EXPECT_NE(a.find(std::string("width=\"") + expect + "\""), std::string::npos) << w << a;
  }
  // File names join the ids from the window down with underscores. All five controls are called
  // "c", so the first takes the bare name and the later ones get a number that starts at 0 for the
  // second.
  EXPECT_TRUE(fs::exists(images / "win_c.png"));
  EXPECT_TRUE(fs::exists(images / "win_c0.png"));
  EXPECT_TRUE(fs::exists(images / "win_c1.png"));
  // An empty control gives an image without a source, and no file.
  ZControl* empty = Child(win, "e", {0, 0});
  EXPECT_TRUE(writer.ControlImageAttributes(empty, ZString()).IsEmpty());
}

TEST_F(Docs, AHostileWindowIdStaysInsideItsFoldersAndLinksAreNotFollowed) {
  MakeWindow("a/../<b>");
  ZControl* panel = Child(win, "panel", {120, 40});
  panel->SetControlType(3);
  panel->SetCaption(U("Panel"));
  new ZStackingTestLayout(panel);
  Child(panel, "knob", {30, 20}, "<name>Gain</name> sets the level.");
  Show();
  // A link planted where the images go, pointing at a folder that must survive.
  const fs::path root = bed.folders.dir.path();
  fs::create_directories(root / "victim");
  std::ofstream(root / "victim" / "keep.txt") << "x";
  // The first run is there to find out which folder the page gets. The link is then planted in it,
  // and the second run has to clear the images folder with the link inside.
  ZString first = WriteHtmlDocumentation(win);
  fs::path folder = fs::path(first.ToUtf8()).parent_path();
  fs::create_directories(folder / "images" / "sub");
  fs::create_directory_symlink(root / "victim", folder / "images" / "sub" / "link");
  ZString page = WriteHtmlDocumentation(win);
  // Clearing must remove the link itself and not go through it: "sub" is gone while the file
  // behind the link is still there.
  EXPECT_TRUE(fs::exists(root / "victim" / "keep.txt"));
  EXPECT_FALSE(fs::exists(folder / "images" / "sub"));
  // The two slashes and the ".." between them end up as three underscores, so the id names a
  // single folder. The angle brackets are kept in the folder name and are escaped only in the
  // HTML.
  EXPECT_EQ(folder.filename(), "a___<b>");
  EXPECT_EQ(folder.parent_path().filename(), "HTML");
  const std::string html = ReadAll(page.ToUtf8());
  EXPECT_NE(html.find("<title>a/../&lt;b&gt; documentation</title>"), std::string::npos);
  EXPECT_NE(html.find("encoding=\"utf-8\""), std::string::npos);
  // Searches the whole page, so the raw id may not appear in the heading or in an image name
  // either, and not just in the title.
  EXPECT_EQ(html.find("<b>"), std::string::npos);
  // The window heads the first container; the knob's image is cut out.
  EXPECT_NE(html.find("<div class=\"container1\">\n<h1>"), std::string::npos) << html;
  EXPECT_NE(html.find("_panel_knob.png"), std::string::npos) << html;
  EXPECT_NE(html.find("<span class=\"name\">Gain</span>"), std::string::npos);
}

// A nameless page gets a folder of its own; the page named "images" keeps its files.
TEST_F(Docs, ANamelessPageLeavesThePageNamedImagesAlone) {
  MakeWindow("images");
  Child(win, "knob", {30, 20}, "Gain.");
  Show();
  const fs::path imagesPage = fs::path(WriteHtmlDocumentation(win).ToUtf8());
  ASSERT_EQ(imagesPage.parent_path().filename(), "images");
  // The page of this window lies in HTML/images. A page written straight into HTML would have its
  // own pictures in that same folder, and clearing them before a run would delete this page. Its
  // text is kept here to compare after each later run.
  const std::string kept = ReadAll(imagesPage.string());
  for (const char* id : {"", "   ", "Vantrosk "}) {
    SCOPED_TRACE(std::string("\"") + id + "\"");
    // The same window is renamed for each round, so the rounds differ in nothing but the id.
    win->SetId(U(id));
    const fs::path page = fs::path(WriteHtmlDocumentation(win).ToUtf8());
    // All ids of this loop fall back to the folder "_", one level below HTML, and so leave no
    // index.htm in HTML itself.
    EXPECT_EQ(page.parent_path().filename(), "_");
    EXPECT_EQ(page.parent_path().parent_path().filename(), "HTML");
    EXPECT_EQ(ReadAll(imagesPage.string()), kept);
    EXPECT_FALSE(fs::exists(imagesPage.parent_path().parent_path() / "index.htm"));
  }
}

TEST_F(Docs, TheStructureExportOfAHostileIdLandsInsideTheTemporaryFolder) {
  MakeWindow("a/../<b>");
  Child(win, "knob", {30, 20}, "Gain.");
  Show();
  // The temporary folder is learned by asking for the path of a harmless name and dropping the
  // name.
  const fs::path temp = fs::path(GetTempFilePath(U("x")).ToUtf8()).parent_path();
  // rfind with position 0 matches at the start only, so this tests that one path begins with the
  // other. Both are made canonical first, because a symbolic link on the way would make equal
  // folders look different.
  ASSERT_EQ(fs::canonical(temp).string().rfind(fs::canonical(bed.folders.dir.path()).string(), 0), 0u) << temp;
  ExportControlStructure(win);
  const fs::path file = temp / "ControlStructure_a___<b>.xml";
  ASSERT_TRUE(fs::exists(file)) << file;
  EXPECT_EQ(fs::canonical(file).parent_path(), fs::canonical(temp));
  EXPECT_NE(ReadAll(file).find("knob"), std::string::npos) << ReadAll(file);
}

TEST_F(Docs, TheHundredAndFirstScreenshotOverwritesTheLast) {
  MakeWindow("shots");
  Child(win, "k", {30, 20});
  Show();
  SaveWindowScreenshot(win);
  fs::path first;
  // File names start with the application's name, which the test does not know, so the first
  // screenshot is searched for by its extension and folder.
  for (const auto& e : fs::recursive_directory_iterator(bed.folders.dir.path()))
    if (e.path().extension() == ".png" && e.path().string().find("SCREENSHOTS") != std::string::npos) first = e.path();
  ASSERT_FALSE(first.empty());
  // Inside the screenshots folder, whatever the application is called.
  ASSERT_NE(first.parent_path().string().find("SCREENSHOTS"), std::string::npos) << first;
  const std::string stem = first.stem().string();
  ASSERT_GE(stem.size(), 2u);
  ASSERT_EQ(stem.substr(stem.size() - 2), "00") << stem;
  const fs::path folder = first.parent_path();
  // Cutting the two digits off the stem leaves the application's name, from which the names of all
  // other shots can be built.
  const std::string app = stem.substr(0, stem.size() - 2);
  // Numbers have two digits: 7 gives "07" after the name and 42 gives "42".
  auto shot = [&](int n) { return folder / (app + (n < 10 ? "0" : "") + std::to_string(n) + ".png"); };
  // With the real shot 00 this fills all hundred names. Each stream is a temporary that closes at
  // the end of its statement, so the text is on disk before the next screenshot is taken.
  for (int n = 1; n <= 99; ++n) std::ofstream(shot(n)) << "old";
  // No number is free any more, so the shot goes to 99. Number 98 keeps its text, no file 100
  // appears and the folder stays at a hundred files.
  SaveWindowScreenshot(win);
  EXPECT_NE(ReadAll(shot(99)), "old");
  EXPECT_EQ(ReadAll(shot(98)), "old");
  EXPECT_FALSE(fs::exists(folder / (app + "100.png")));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  // The order matters only for the failure message, which prints the first and the last name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names.size(), 100u) << names.front() << " " << names.back();
  // The screenshot asked the module registry for the application's name.
  ClearModuleRegistry();
}

TEST_F(Docs, APageNameIsDocumentedOnceUnlessItIsHash) {
  ZDocWriter writer;
  // The result tells whether the name was known already: false for "Main", which is now recorded,
  // and true for "main", as letter case is ignored.
  EXPECT_FALSE(writer.AddPageName(U("Main")));
  EXPECT_TRUE(writer.AddPageName(U("main")));
  MakeWindow("w");
  Child(win, "k", {30, 20}, "<name>K</name> knob.");
  Show();
  fs::create_directories(bed.folders.dir.path() / "images");
  writer.imagesFolder = ZString::FromUtf8((bed.folders.dir.path() / "images").string());
  // "Main" was recorded above, so the whole window is skipped without any output.
  writer.DocumentWindow(win, U("Main"), 0, false);
  EXPECT_TRUE(writer.output.empty());
  writer.DocumentWindow(win, U("#"), 0, false);
  writer.DocumentWindow(win, U("#"), 0, false);
  // The name "#" is exempt from the record. The window was written twice, so its help has to be
  // found a second time behind the first.
  size_t first = writer.output.find("knob.");
  ASSERT_NE(first, std::string::npos) << writer.output;
  EXPECT_NE(writer.output.find("knob.", first + 1), std::string::npos) << writer.output;
}

TEST_F(Docs, ThePdfRunChecksTheConverter) {
  MakeWindow("pdfwin");
  Child(win, "k", {30, 20}, "<name>K</name> knob.");
  Show();
  const fs::path root = bed.folders.dir.path();
  fs::create_directories(root / "bin");
  const fs::path log = root / "args.txt";
  auto script = [&](const std::string& body) {
    fs::path p = root / "bin" / "convert";
    std::ofstream(p) << "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > '" << log.string() << "'\n" << body;
    fs::permissions(p, fs::perms::owner_all);
    return p;
  };
  // This stub appends, since the browser is started more than once in this test and the wait at
  // the end looks for the later page among the lines.
  std::ofstream(root / "bin" / "xdg-open") << "#!/bin/sh\necho \"$1\" >> '" << (root / "opened.txt").string()
                                           << "'\n";
  fs::permissions(root / "bin" / "xdg-open", fs::perms::owner_all);
  const std::string oldPath = getenv("PATH");
  // The folder with the stub comes first in the search path, so xdg-open is found there before an
  // installed one.
  setenv("PATH", ((root / "bin").string() + ":" + oldPath).c_str(), 1);
  ZString saved = g_pdfConverterCommand;
  // The sixth argument is the PDF to write: --zoom, 2, --allow, the images folder, index.htm, and
  // then the output. Touching it makes the run look successful. A change in the order of the
  // arguments breaks this body as well as the check below.
  g_pdfConverterCommand = ZString::FromUtf8(script("touch \"$6\"\n").string());
  GenerateDocumentation(win);
  std::string args = ReadAll(log);
  // The first logged line is the directory the converter ran in. It has to be the page's folder,
  // because index.htm is passed without a path while the images folder is passed in full.
  const std::string folder = args.substr(0, args.find('\n'));
  EXPECT_NE(args.find("\n--zoom\n2\n--allow\n" + folder + "/images\nindex.htm\n"), std::string::npos) << args;
  EXPECT_NE(args.find("pdfwin.pdf"), std::string::npos);
  EXPECT_TRUE(bed.PumpUntil([&] { return fs::exists(root / "opened.txt"); }, 5000));
  // Exit code 1, and a converter that writes nothing, are errors shown in a box.
  for (const char* body : {"exit 1\n", "exit 0\n"}) {
    // The second body reports success but leaves out the touch, so the exit code alone does not
    // decide: the output file must exist too.
    g_pdfConverterCommand = ZString::FromUtf8(script(body).string());
    bed.Script({ZScriptStep::Press("Close")});
    GenerateDocumentation(win);
    EXPECT_FALSE(bed.scriptFailed) << body;
  }
  g_guiSettings.doc = 2;
  g_pdfConverterCommand = ZString::FromUtf8(script("touch \"$6\"\n").string());
  bed.Script({ZScriptStep::Press("Close")});
  GenerateDocumentation(win);
  // With doc at 2 the PDF gets "_intro" in its name, where the first run gave plain pdfwin.pdf.
  EXPECT_NE(ReadAll(log).find("pdfwin_intro.pdf"), std::string::npos);
  // The browser is started in the background: waited for, or its line can land while
  // the test's folder is being removed, and the folder stays.
  EXPECT_TRUE(bed.PumpUntil([&] { return ReadAll(root / "opened.txt").find("pdfwin_intro.pdf") != std::string::npos; },
                            5000));
  // The converter command and PATH belong to the whole process and must be put back for later
  // tests. The checks above are EXPECT and not ASSERT, because a failed ASSERT would leave the
  // test before these lines.
  g_pdfConverterCommand = saved;
  setenv("PATH", oldPath.c_str(), 1);
}

// The whole help vocabulary in its order: each markup alone, in any letter case, and
// all of them in one text, where no replacement may feed a later one.
TEST(HelpMarkup, TheThirtyEightReplacementsInOrder) {
  auto span = [](const char* c) { return std::string("<span class=\"") + c + "\">"; };
  const std::vector<std::pair<std::string, std::string>> table = {
      {"<name>", span("name")},       {"</name>", "</span>"},       {"<shortcut>", span("shortcut")},
      {"</shortcut>", "</span>"},     {"<shortcutnop>", span("shortcutnop")}, {"</shortcutnop>", "</span>"},
      {"<control>", span("control")}, {"</control>", "</span>"},    {"<value>", span("value")},
      {"</value>", "</span>"},        {"<range>", span("range")},   {"</range>", "</span>"},
      {"<reference>", span("reference")}, {"</reference>", "</span>"}, {"<symbol>", span("symbol")},
      {"</symbol>", "</span>"},       {"<example>", span("example")}, {"</example>", "</span>"},
      {"<cred>", span("cred")},       {"</cred>", "</span>"},       {"<cblue>", span("cblue")},
      {"</cblue>", "</span>"},        {"<cgreen>", span("cgreen")}, {"</cgreen>", "</span>"},
      {"<module>", span("module")},   {"</module>", "</span>"},     {"<p>", "<br />"},
      {"</p>", ""},                   {"<l1>", "<h3>"},             {"</l1>", "</h3>"},
      {"<l2>", "<h2>"},               {"</l2>", "</h2>"},           {"<l3>", "<h2>"},
      {"</l3>", "</h2>"},             {"<header1>", "<h3>"},        {"</header1>", "</h3>"},
      {"<header2>", "<h2>"},          {"</header2>", "</h2>"},
  };
  // Guards the table itself: 13 span tags, p, three l tags and two header tags make 19 pairs, or
  // 38 entries.
  ASSERT_EQ(table.size(), 38u);
  std::string all, allHtml;
  for (const auto& [markup, html] : table) {
    std::string upper = markup, mixed = markup;
    for (char& c : upper) c = char(toupper(static_cast<unsigned char>(c)));
    // Skips the slash of a closing tag, so that a letter is raised in both kinds: "<name>" becomes
    // "<Name>" and "</name>" becomes "</Name>".
    const size_t first = mixed[1] == '/' ? 2 : 1;
    mixed[first] = char(toupper(static_cast<unsigned char>(mixed[first])));
    // Each form is put in twice in a row, which shows that a replacement does not swallow the
    // start of the tag right behind it.
    for (const std::string& in : {markup, upper, mixed})
      EXPECT_EQ(ConvertHelpMarkupToHtml(U(("x" + in + in + "y").c_str())).ToUtf8(), "x" + html + html + "y") << in;
    // Attributes or blanks inside the brackets keep the tag as it is.
    const std::string spaced = markup.substr(0, markup.size() - 1) + " a=1>";
    EXPECT_EQ(ConvertHelpMarkupToHtml(U(spaced.c_str())).ToUtf8(), spaced);
    // The bar keeps neighbouring results apart, so a wrong replacement shows at its own place; the
    // closing p, which yields nothing, leaves two bars in a row.
    all += markup + "|";
    allHtml += html + "|";
  }
  EXPECT_EQ(ConvertHelpMarkupToHtml(U(all.c_str())).ToUtf8(), allHtml);
  // Tags outside the vocabulary, and text between, pass through.
  for (const char* kept : {"<b>", "<i>", "<li>", "<img src=a>", "<l4>", "<header3>", "<names>", "a < b > c", "&amp;"})
    EXPECT_EQ(ConvertHelpMarkupToHtml(U(kept)).ToUtf8(), kept);
}

TEST(HelpMarkup, IconTagRemovalLooksAtWhatFollows) {
  // Line breaks and tabs count as blanks here, and the blanks themselves are kept in the text. A
  // bracket does not start a name, and neither does a capital outside ASCII such as the one in the
  // row with \xc3\x84. The tag is matched by its beginning, so "<img iconic" is taken for an icon
  // as well.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"no icon here", "no icon here"},
      {"<img src=a> b", "<img src=a> b"},
      {"Press <img icon=\"p\">", "Press This"},
      {"<img icon=1>   ", "This   "},
      {"<img icon=1>\n\t Zoom", "\n\t Zoom"},
      {"<img icon=1> 0 dB", " 0 dB"},
      {"<img icon=1> (Ctrl)", "This (Ctrl)"},
      {"<img icon=1> \xc3\x84nderung", "This \xc3\x84nderung"},
      {"<Img Icon=1>x<img icon=2> Y", "Thisx Y"},
      {"a<img iconic=2>b", "aThisb"},
      {"<img icon=1> A <img icon", " A <img icon"},
  };
  for (auto [in, out] : cases) {
    ZString t = U(in);
    RemoveIconTags(t);
    EXPECT_EQ(t.ToUtf8(), out) << in;
  }
}

// The documentation shortcuts of a window's frame, by injected input on a caption bar
// of the textured fixture style: right clicks on the caption and its buttons, and the
// Help button, with each set of modifiers.
struct FrameShortcuts : ::testing::Test {
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  std::unique_ptr<ZTexturedStyle> style = CaptionFixtureStyle();
  ZRecordingWindow* win = nullptr;
  std::vector<std::string> pages;
  void SetUp() override {
    RegisterControlHelp();
    g_helpPageWatcher = [this](const ZString& p, bool) { pages.push_back(p.ToUtf8()); };
    win = bed.NewWindow("frame", {100, 100}, {320, 160});
    win->SetStyle(style.get());
    FrameWithCaption(win);
    win->SetHelp(U("<name>Frame</name> holds the knob."));
    win->minClientSize = {300, 110};
    win->modeless = true;
    win->Show();
    win->RelayoutWindow();
    bed.DrainPending();
  }
  void TearDown() override {
    g_helpPageWatcher = nullptr;
    g_controlHelpSlot.Set(nullptr);
    g_documentationWriterSlot.Set(nullptr);
    g_guiSettings.doc = 0;
    // The style is declared after the bed and is destroyed before it, so each window lets go of it
    // here. The loop runs over a copy of the window list, which stays valid whatever the list
    // itself does meanwhile.
    for (ZControl* w : std::vector<ZControl*>(bed.windows->WindowList())) w->SetStyle(nullptr);
    ClearModuleRegistry();
  }
  // Gives the id path that injected input is aimed at. An empty button name means the spacer,
  // where the caption text stands. A missing bar or button gives an empty path, which the tests
  // check before they click.
  std::string CaptionPath(const char* button) {
    ZCaptionButtons* bar = ZCaptionButtons::Of(win);
    if (!bar) return {};
    ZControl* c = *button ? bar->panel->FindControlById(U(button)) : bar->panel->spacer;
    return c ? IdPathOf(c) : std::string();
  }
  // The files pile up from row to row, so callers compare the count before and after a click
  // instead of expecting a fixed number.
  int Screenshots() {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(bed.folders.dir.path()))
      if (e.path().extension() == ".png" && e.path().string().find("SCREENSHOTS") != std::string::npos) ++n;
    return n;
  }
};

TEST_F(FrameShortcuts, RightClicksOnTheCaptionByModifier) {
  const fs::path exported = GetTempFilePath(U("ControlStructure_frame.xml")).ToUtf8();
  struct Row {
    const char* button;  // "" is the caption text's place
    uint8_t modifiers;
    bool screenshot, exportsStructure;
  };
  using namespace zinput;
  // The set of modifiers must match exactly. Ctrl with Shift takes a screenshot; adding Alt
  // exports the structure and takes no screenshot as well. This holds on the caption buttons too,
  // and smaller sets do nothing.
  const Row rows[] = {
      {"", 0, false, false},
      {"", kCtrl, false, false},
      {"", kShift, false, false},
      {"", uint8_t(kShift | kAlt), false, false},
      {"", uint8_t(kCtrl | kAlt), false, false},
      {"", uint8_t(kCtrl | kShift), true, false},
      {"", uint8_t(kCtrl | kShift | kAlt), false, true},
      {"Close", uint8_t(kCtrl | kShift), true, false},
      {"Help", uint8_t(kCtrl | kShift | kAlt), false, true},
      {"Minimize", kCtrl, false, false},
  };
  for (const Row& r : rows) {
    const std::string path = CaptionPath(r.button);
    ASSERT_FALSE(path.empty()) << r.button;
    // An export left by an earlier row would otherwise pass for the result of this one.
    fs::remove(exported);
    const int before = Screenshots();
    bed.clock.Advance(1000);
    // The press carries the button's own bit along with the modifiers; on release the button is
    // up, so only the modifiers remain.
    bed.Inject({{zmsg::kRightDown, path, {}, uint8_t(kRightButton | r.modifiers)}, {zmsg::kRightUp, path, {}, r.modifiers}});
    const std::string what = std::string(r.button) + " modifiers " + std::to_string(r.modifiers);
    EXPECT_EQ(Screenshots(), before + (r.screenshot ? 1 : 0)) << what;
    EXPECT_EQ(fs::exists(exported), r.exportsStructure) << what;
    if (r.exportsStructure) EXPECT_NE(ReadAll(exported).find("ControlStructure"), std::string::npos);
    // A right click on Close or Minimize must not do what a left click on it would.
    EXPECT_TRUE(win->IsNativeWindowVisible()) << what;
  }
}

TEST_F(FrameShortcuts, TheHelpButtonDocumentsOnlyInDocumentationModeWithAllThreeModifiers) {
  const fs::path root = bed.folders.dir.path();
  const fs::path log = root / "converter.txt";
  fs::create_directories(root / "bin");
  const fs::path stub = root / "bin" / "convert";
  // Exit code 1: the run ends in an error box, which the script closes.
  std::ofstream(stub) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log.string() << "'\nexit 1\n";
  fs::permissions(stub, fs::perms::owner_all);
  const ZString saved = g_pdfConverterCommand;
  g_pdfConverterCommand = ZString::FromUtf8(stub.string());
  using namespace zinput;
  struct Row {
    int32_t doc;
    uint8_t modifiers;
    bool documented;
  };
  // Documentation needs both a doc setting other than 0 and all three modifiers. Each row that
  // lacks one of them has to show the ordinary help instead.
  const Row rows[] = {
      {0, 0, false},
      {0, uint8_t(kCtrl | kAlt | kShift), false},
      {1, uint8_t(kCtrl | kShift), false},
      {1, uint8_t(kCtrl | kAlt | kShift), true},
      {2, uint8_t(kCtrl | kAlt | kShift), true},
  };
  for (const Row& r : rows) {
    g_guiSettings.doc = r.doc;
    fs::remove(log);
    pages.clear();
    const std::string path = CaptionPath("Help");
    ASSERT_FALSE(path.empty());
    bed.clock.Advance(1000);
    // One step serves both outcomes, the error box of a documentation run and the help page of an
    // ordinary click. It is scripted before the input that brings the box up.
    bed.Script({ZScriptStep::CloseBox()});
    bed.Inject({{zmsg::kLeftDown, path, {}, uint8_t(kLeftButton | r.modifiers)}, {zmsg::kLeftUp, path, {}, r.modifiers}});
    const std::string what = "doc " + std::to_string(r.doc) + " modifiers " + std::to_string(r.modifiers);
    EXPECT_FALSE(bed.scriptFailed) << what;
    // The stub writes its log whenever it is started, so the file's existence tells whether a
    // documentation run took place.
    EXPECT_EQ(fs::exists(log), r.documented) << what;
    // Otherwise the window's F1 help is shown.
    ASSERT_EQ(pages.size(), r.documented ? 0u : 1u) << what;
    if (!r.documented) EXPECT_NE(pages[0].find("holds the knob."), std::string::npos) << pages[0];
    if (r.documented)
      EXPECT_NE(ReadAll(log).find(r.doc == 2 ? "frame_intro.pdf" : "frame.pdf"), std::string::npos) << ReadAll(log);
  }
  g_pdfConverterCommand = saved;
}

// A demo window written into a writer of its own: nested containers, and the rules
// that pick a section's heading and decide whether it is written at all.
struct DemoPage : Docs {
  ZDocWriter writer;
  void SetUp() override {
    // The test framework calls just this override, so the base has to be called for its hooks to
    // be set.
    Docs::SetUp();
    fs::create_directories(bed.folders.dir.path() / "images");
    writer.imagesFolder = ZString::FromUtf8((bed.folders.dir.path() / "images").string());
  }
  // A child that can hold children: it gets its own layout here, without which Child would leave
  // its controls unplaced.
  ZControl* Panel(ZControl* parent, const char* id, ZPoint size, const char* help, const char* caption = "") {
    ZControl* p = Child(parent, id, size, help);
    p->SetControlType(3);
    if (*caption) p->SetCaption(U(caption));
    new ZStackingTestLayout(p);
    return p;
  }
  size_t Count(const std::string& what) const {
    size_t n = 0;
    for (size_t at = writer.output.find(what); at != std::string::npos; at = writer.output.find(what, at + 1)) ++n;
    return n;
  }
};

TEST_F(DemoPage, NestedContainersHeadTheirSectionsUpToLevelFive) {
  MakeWindow("demo");
  win->SetControlType(2);
  win->SetHelp(U("<name>Demo</name> shows levels."));
  ZControl* at = win;
  // Each panel is nested in the one before and made smaller to fit: p2 is 180 by 100, p6 is 100 by
  // 60.
  for (int n = 2; n <= 6; ++n) {
    const std::string id = "p" + std::to_string(n), help = "<name>P" + std::to_string(n) + "</name> level.";
    at = Panel(at, id.c_str(), {220 - 20 * n, 120 - 10 * n}, help.c_str());
  }
  Show();
  writer.DocumentWindow(win, U("Demo"), 0, false);
  const std::pair<const char*, const char*> heads[] = {
      {"<div class=\"container1\">\n<h1>Demo</h1>", "window"},
      {"<div class=\"container2\">\n<h2>P2</h2>", "p2"},
      {"<div class=\"container3\">\n<h3>P3</h3>", "p3"},
      {"<div class=\"container4\">\n<h4>P4</h4>", "p4"},
      {"<div class=\"container5\">\n<h5>P5</h5>", "p5"},
      {"<div class=\"container5\">\n<h5>P6</h5>", "p6 stays at 5"},
  };
  size_t last = 0;
  for (auto [head, what] : heads) {
    // The search goes on from the previous hit, so the headings must appear in this order and not
    // merely somewhere.
    const size_t found = writer.output.find(head, last);
    ASSERT_NE(found, std::string::npos) << what << "\n" << writer.output;
    last = found;
  }
  // Every container is closed, innermost first, and the writer is back at its start.
  EXPECT_EQ(Count("<div class=\"container"), 6u);
  // Six closing tags of six characters make 36, and the distance from the last match to the end
  // proves that nothing follows them.
  EXPECT_EQ(writer.output.size() - writer.output.rfind("</div></div></div></div></div></div>"), 36u) << writer.output;
  EXPECT_EQ(writer.headingLevel, 1);
  EXPECT_EQ(writer.depth, 0);
  EXPECT_EQ(Count("class=\"mainscreenshot\""), 6u);
  EXPECT_TRUE(fs::exists(bed.folders.dir.path() / "images" / "demo_p2_p3_p4_p5_p6.png"));
  // Inside a sub-window the window opens no container of its own; lines end in CRLF.
  writer.output.clear();
  // The 1 in place of 0 marks the window as nested. The name "#" lets it be written again by the
  // same writer.
  writer.DocumentWindow(win, U("#"), 1, false);
  EXPECT_EQ(writer.output.rfind("<div class=\"subwindow\">\r\n\n<h1>Demo</h1>", 0), 0u) << writer.output;
  EXPECT_EQ(writer.output.substr(writer.output.size() - 8), "</div>\r\n");
  EXPECT_EQ(Count("<div class=\"container"), 5u);
}

// A transparent container is a help root: its help heads a section of its own, where
// a plain control of its kind gets the small heading.
TEST_F(DemoPage, AContainerHeadsItsOwnSection) {
  MakeWindow("boxes");
  win->SetControlType(2);
  win->SetHelp(U("<name>Boxes</name> window."));
  auto* group = new ZPanel(win, U("group"), false);
  group->minClientSize = {120, 40};
  group->SetHelp(U("<name>Group</name> holds the knobs."));
  win->Layouts().front()->AddControl(group);
  Child(win, "plain", {40, 20}, "<name>Plain</name> sets it.")->SetControlType(0);
  Show();
  writer.DocumentWindow(win, U("Boxes"), 0, false);
  // The h2 and the container of its own set the group apart from the plain control, which gets an
  // h6 inside the window's container. That leaves two containers in all.
  EXPECT_NE(writer.output.find("<div class=\"container2\">\n<h2>Group</h2>"), std::string::npos) << writer.output;
  EXPECT_NE(writer.output.find("Plain</h6>"), std::string::npos) << writer.output;
  EXPECT_EQ(Count("<div class=\"container"), 2u);
}

TEST_F(DemoPage, HeadingsComeFromTitleNameCaptionOrId) {
  MakeWindow("rules");
  win->SetControlType(2);
  win->SetHelp(U("<name>Rules</name> window."));
  // Labels: plain controls get the small section of a heading with their picture.
  for (ZControl* c : {Child(win, "capt", {40, 20}, "Sets the gain."), Child(win, "turner", {40, 20}, "Turns."),
                      Child(win, "level", {40, 20}, "<NAME>Level</name>"),
                      Child(win, "icon", {40, 20}, "<name><img icon=\"p\"> Presets</name> opens the list.")})
    c->SetControlType(7);
  bed.Find("rules/capt")->SetCaption(U("Gain knob"));
  bed.Find("rules/level")->SetCaption(U("Level"));
  ZControl* label = Child(win, "label", {40, 20});
  label->SetControlType(7);
  ZControl* mixer = Panel(win, "mixer", {100, 30}, "", "Mixer");
  Child(mixer, "fader", {30, 20}, "<name>Fader</name> moves.");
  ZControl* quiet = Panel(win, "quiet", {100, 30}, "", "Quiet");
  Child(quiet, "dead", {30, 20});
  Show();
  // A lower-case title gives way to the name in the help.
  writer.DocumentWindow(win, U("rules page"), 0, false);
  // The widths follow from the layout and are not the subject here, so each is replaced by a fixed
  // letter before comparing.
  const std::string out = std::regex_replace(writer.output, std::regex("width=\"[0-9]+\""), "width=\"W\"");
  // The name in the help comes first, then the caption, then the id: "Gain knob" is a caption and
  // "turner" an id. "Presets" keeps the blank left behind by its icon tag. The mixer has no help,
  // but is written because the fader inside it has some.
  const char* present[] = {
      "<h1>Rules</h1>",
      "\n\n<h6><img src=\"images/rules_capt.png\" width=\"W\" />\nGain knob</h6>\n<p>\nSets the gain.\n</p>",
      "\n\n<h6><img src=\"images/rules_turner.png\" width=\"W\" />\nturner</h6>\n<p>\nTurns.\n</p>",
      "\n\n<h6><img src=\"images/rules_icon.png\" width=\"W\" /> Presets</h6>\n<p>\n"
      "<span class=\"name\"> Presets</span> opens the list.\n</p>",
      "<div class=\"container2\">\n<h2>Mixer</h2>",
      "<span class=\"name\">Fader</span> moves.",
  };
  for (const char* p : present) EXPECT_NE(out.find(p), std::string::npos) << p << "\n" << out;
  // Help that is only the control's own name, a label without help and a panel
  // without help anywhere below write nothing.
  for (const char* p : {"rules page", "Level", "rules_label", "Quiet", "rules_quiet"})
    EXPECT_EQ(out.find(p), std::string::npos) << p << "\n" << out;
  // With screenshots of controls without help, the label is shot without heading;
  // one under 8 pixels is not.
  writer.output.clear();
  writer.source = nullptr;
  ZBitmap shot;
  // The writer is given a fresh picture of the window to cut from. It is a local variable and the
  // writer belongs to the fixture, so the pointer is cleared again at the end of the test.
  bed.windows->WindowSystem()->GetWindowScreenshot(win, shot);
  writer.source = &shot;
  bool opened = false;
  writer.DocumentControl(label, ZString(), true);
  EXPECT_EQ(std::regex_replace(writer.output, std::regex("width=\"[0-9]+\""), "width=\"W\""),
            "<p></p>\n\n\n<div class=\"container1\"><div align=\"center\"><img class=\"mainscreenshot\"  "
            "src=\"images/rules_label.png\" width=\"W\" /></div>\n</div>");
  writer.output.clear();
  ZControl* tiny = Child(win, "tiny", {7, 7});
  tiny->SetControlType(7);
  Show();
  // Set by hand after the layout pass, so that the size is exactly one pixel under the limit
  // whatever the layout made of it.
  tiny->placement.size = {7, 7};
  writer.WriteScreenshotSection(tiny, U("Tiny"), opened);
  EXPECT_TRUE(writer.output.empty());
  // No section was begun, so the flag stays false and no closing tag is owed.
  EXPECT_FALSE(opened);
  writer.source = nullptr;
}

// In documentation mode a button opens the window it would open, and that window is
// documented inside the page as a sub-window, then closed.
struct OptionsOpener : ZEventReceiver {
  DemoPage* fx = nullptr;
  ZControl* opened = nullptr;
  std::vector<std::string> shotWindows;
  void OnDocumentation(ZEventArgs32* a) {
    // The event carries the address of the running writer as a number. Using that same writer puts
    // the second window into the page being written.
    auto* writer = reinterpret_cast<ZDocWriter*>(a->value);
    ZRecordingWindow* w = fx->bed.NewWindow("options", {150, 150}, {200, 120});
    w->SetStyle(&fx->style);
    w->SetControlType(2);
    w->SetHelp(U("<name>Options</name> of the demo."));
    new ZStackingTestLayout(w);
    fx->Child(w, "rate", {60, 20}, "<name>Rate</name> sets the sample rate.")->SetControlType(7);
    w->modeless = true;
    w->Show();
    w->RelayoutWindow();
    fx->bed.DrainPending();
    opened = w;
    // The title is empty, so the heading comes from the name in the window's help. The window must
    // be laid out by now and is closed only after the call, since its pictures are taken during
    // it.
    writer->DocumentWindow(w, ZString(), -1, false);
    w->Close();
    fx->bed.DrainPending();
  }
  void OnWindowShot(ZEventArgs24* a) { shotWindows.push_back(static_cast<ZControl*>(a->sender)->Id().ToUtf8()); }
};

TEST_F(DemoPage, DocumentationModeDocumentsTheWindowAButtonOpens) {
  MakeWindow("demo");
  win->SetControlType(2);
  win->SetHelp(U("<name>Demo</name> main."));
  ZContentRef text;
  ZContentRef::FromText(text, U("Open"), 24);
  auto* button = new ZButton(win, U("open"), text);
  button->minClientSize = {60, 20};
  button->SetHelp(U("<name>Open</name> opens the options."));
  win->Layouts().front()->AddControl(button);
  Show();
  OptionsOpener opener;
  opener.fx = this;
  button->documentationEvent.Connect(&opener, &OptionsOpener::OnDocumentation);
  bed.windows->documentationEvent.Connect(&opener, &OptionsOpener::OnWindowShot);
  // Out of documentation mode the button is described but opens nothing.
  writer.DocumentWindow(win, U("#"), 0, false);
  EXPECT_EQ(opener.opened, nullptr);
  EXPECT_EQ(writer.output.find("subwindow"), std::string::npos);
  g_guiSettings.doc = 1;
  writer.output.clear();
  // Both runs use one writer, which works because "#" is never skipped as a page already written.
  writer.DocumentWindow(win, U("#"), 0, false);
  // Reset before the first ASSERT below, which would leave the test early and pass the mode on to
  // later tests.
  g_guiSettings.doc = 0;
  ASSERT_NE(opener.opened, nullptr);
  const std::string& out = writer.output;
  const size_t buttonAt = out.find("opens the options.");
  const size_t sub = out.find("<div class=\"subwindow\">\r\n");
  ASSERT_NE(buttonAt, std::string::npos) << out;
  ASSERT_NE(sub, std::string::npos) << out;
  EXPECT_LT(buttonAt, sub);
  // The sub-window heads its section one level below the main window, in no
  // container of its own, and its controls follow inside it.
  EXPECT_EQ(out.find("\n<h2>Options</h2>", sub), sub + 25) << out;
  const size_t rate = out.find("sets the sample rate.", sub);
  ASSERT_NE(rate, std::string::npos) << out;
  EXPECT_NE(out.find("</div>\r\n", rate), std::string::npos);
  EXPECT_EQ(out.find("<div class=\"container", sub), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(bed.folders.dir.path() / "images" / "options.png"));
  EXPECT_TRUE(fs::exists(bed.folders.dir.path() / "images" / "options_rate.png"));
  // Each window got the framework's documentation event before it was shot; the
  // opened window is gone again.
  EXPECT_EQ(opener.shotWindows, (std::vector<std::string>{"demo", "options"}));
  // The pointer is read after Close, so the window object has to outlive its closing.
  EXPECT_FALSE(opener.opened->IsNativeWindowVisible());
  EXPECT_EQ(writer.depth, 0);
  EXPECT_EQ(writer.headingLevel, 1);
}

}  // namespace
