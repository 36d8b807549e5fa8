// The style settings: what applying, saving and matching do with them, the colour
// schemes, the settings file's two layouts, and how modules get and share styles.
#include "gui/styles/style_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/module.h"
#include "core/content_ref.h"
#include "core/exception.h"
#include "data/data_file.h"
#include "data/standard_folders.h"
#include "graphics/core/font_testing.h"
#include "io/compressed_stream.h"
#include "io/file_stream.h"
#include "gui/styles/image_element.h"
#include "gui/styles/style_creation.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "gui/window/native_window.h"
#include "tests/support/gui_test_bed.h"
#include "gui/window/windows.h"
#include "gui/window/windows_module.h"
#include "tests/support/isolated_folders.h"

namespace {

// The marker keeps an absent attribute apart from one that is present but empty.
std::string Text(const ZDataItem& item, const char* key) {
  const ZVariant* v = item.FindAttribute(ZHashedKey(key));
  return v ? v->AsString().ToUtf8() : std::string("<none>");
}

void Set(ZDataItem& item, const char* key, const char* value) {
  item.SetAttribute(ZHashedKey(key), ZVariant(ZString(value)));
}

// Members are initialised in the order they are declared, so the isolated folders exist before the
// fonts use their path and before the standard folders are asked for.
struct StyleSettings : ::testing::Test {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  std::string global = GetStandardFolder(kFolderGlobalData).ToUtf8() + "/ZTexturedStyles";
  std::string user = GetStandardFolder(kFolderUserData).ToUtf8();

  // Packs a minimal definition and one 13 x 13 mask into a style file. Tests pass root attributes
  // to give a file a value they can recognise later. The temporary stream closes at the end of the
  // statement, so the file is complete on return.
  void WriteStyle(const std::string& folder, const std::string& file, const std::string& rootAttributes = "") {
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + file, std::ios::binary)
        << StyleFileBytes(MinimalStyle(rootAttributes), {{ZString("checkon"), MaskBytes(13, 13, 255)}});
  }
  // A colour scheme collection of the style in the user data folder.
  void WriteSchemes(const std::string& style, const std::string& presets) {
    std::filesystem::create_directories(user);
    std::ofstream(user + "/StyleSettings_" + style + ".presets") << "<presets>" << presets << "</presets>";
  }
  // The style comes back with its settings applied but not built; a test that needs built values
  // calls Build itself.
  std::unique_ptr<ZTexturedStyle> Applied(ZDataItem& settings) {
    auto s = std::make_unique<ZTexturedStyle>();
    s->ApplySettings(&settings);
    return s;
  }
};

}  // namespace

// ---- applying, saving and matching -------------------------------------------------

TEST_F(StyleSettings, ApplyingWritesTheRootAndReadsTheSchemeNumber) {
  WriteStyle(global, "Onyx.zstyle");
  const struct {
    const char* scheme;  // null: absent
    int32_t stored;
    const char* saved;
  } cases[] = {{nullptr, 0, "0"}, {"-3", -3, "<none>"}, {"7x", 7, "7"}, {"x", 0, "0"}};
  // The number is read from the leading digits, so "7x" counts as 7 and "x" as 0. A negative
  // number is kept in the style but leaves no ColorScheme attribute when the settings are saved.
  for (const auto& c : cases) {
    ZDataItem settings;
    if (c.scheme) Set(settings, "ColorScheme", c.scheme);
    auto s = Applied(settings);
    // None of these three attributes is in the settings, so the values found here are defaults
    // that applying wrote into the definition's root.
    ZDataItem& root = s->GetResources().Definition();
    EXPECT_EQ(Text(root, "Resize"), "1");
    EXPECT_EQ(Text(root, "InvertColors"), "0");
    EXPECT_EQ(Text(root, "EnableUpperCase"), "1");
    EXPECT_EQ(s->ColorScheme(), c.stored) << (c.scheme ? c.scheme : "none");
    s->Build(nullptr);
    EXPECT_DOUBLE_EQ(s->Resize(), 1.0);
    ZDataItem saved;
    s->SaveSettings(&saved);
    EXPECT_EQ(Text(saved, "ColorScheme"), c.saved);
    EXPECT_EQ(Text(saved, "Style"), "Onyx");
    // A colour that was never set is saved as the opaque grey default, with alpha as the last pair
    // of digits.
    EXPECT_EQ(Text(saved, "MainColor2"), "7F7F7FFF");
  }
}

TEST_F(StyleSettings, DefaultColorsComeFromTheNumberedScheme) {
  WriteStyle(global, "Onyx.zstyle");
  // Schemes are numbered from 0 in file order: Dusk is 0 and Dawn is 1. Each leaves out some
  // attributes, which lets the cases tell a replaced setting from one that stays.
  WriteSchemes("Onyx", R"(<preset name="Dusk" MainColor0="102030FF" MainColor1="405060FF" InvertColors="1"/>)"
                      R"(<preset name="Dawn" MainColor0="A0B0C0FF" EnableUpperCase="0"/>)");
  const struct {
    const char* setDefault;
    const char* scheme;
    const char* colour0;
    const char* invert;
  } cases[] = {
      {"1", "1", "A0B0C0FF", "1"},        // scheme 1 (Dawn) replaces colour 0; it has no inversion
      {"1", "0", "102030FF", "1"},        // scheme 0 inverts
      {"1", nullptr, "FF0000", "1"},      // no scheme number: the settings stay
      {"0", "1", "FF0000", "1"},          // not asked for
      {"1", "9", "<none>", "<none>"},     // beyond the collection: defaults apply
  };
  for (const auto& c : cases) {
    ZDataItem settings;
    Set(settings, "MainColor0", "FF0000");
    Set(settings, "InvertColors", "1");
    Set(settings, "SetDefaultColors", c.setDefault);
    if (c.scheme) Set(settings, "ColorScheme", c.scheme);
    // Works on the settings item alone, before there is a style. For number 9 the item's own
    // colour and inversion are gone afterwards, although no scheme took their place.
    ZBaseStyle::ApplyDefaultColors(settings);
    EXPECT_EQ(Text(settings, "MainColor0"), c.colour0) << c.scheme;
    EXPECT_EQ(Text(settings, "InvertColors"), c.invert) << c.scheme;
  }
  // Through applying: the scheme's colours reach the built style.
  ZDataItem settings;
  Set(settings, "SetDefaultColors", "1");
  Set(settings, "ColorScheme", "0");
  auto s = Applied(settings);
  s->Build(nullptr);
  // The text has alpha last and the value has it first, so 405060FF is compared as 0xFF405060.
  EXPECT_EQ(s->ConfiguredMainColor(1).value, 0xFF405060u);
  EXPECT_TRUE(s->InvertColors());
}

TEST_F(StyleSettings, MatchingComparesOnlyWhatTheSettingsHold) {
  WriteStyle(global, "Onyx.zstyle");
  ZDataItem made;
  Set(made, "MainColor1", "336699FF");
  // This colour is not in the settings compared below, and the first case must match in spite of
  // it.
  Set(made, "MainColor3", "010203FF");
  auto s = Applied(made);
  s->Build(nullptr);
  const struct {
    const char* key;
    const char* value;
    bool matches;
  } cases[] = {{"MainColor1", "336699FF", true},  {"MainColor1", "336698FF", false},
               {"Resize", "1.5", false},          {"InvertColors", "1", false},
               {"EnableUpperCase", "0", false},   {"Style", "Slate", false},
               {"MainColor1", "336699", true}};
  // Each case starts from two attributes that match and then sets one more, or replaces
  // MainColor1. The last case passes with six digits, 336699 against 336699FF, so colours are
  // compared by value and not as text.
  for (const auto& c : cases) {
    ZDataItem only;
    Set(only, "Style", "Onyx");
    Set(only, "MainColor1", "336699FF");
    Set(only, c.key, c.value);
    EXPECT_EQ(s->MatchesSettings(&only), c.matches) << c.key << "=" << c.value;
  }
}

TEST(StyleColors, MainColorsAndTheirInversion) {
  ZDataItem item;
  Set(item, "MainColor2", "FF0000");
  Set(item, "MainColor3", "102030FF");
  ZColor c[5];
  ReadMainColors(item, c);
  EXPECT_EQ(c[0].value, 0xFF7F7F7Fu);
  EXPECT_EQ(c[2].value, 0xFFFF0000u);
  EXPECT_EQ(c[4].value, 0x00102030u);
  // Inverting lightness turns grey 7F into 80, since 255 - 127 = 128, and leaves alpha alone:
  // black at alpha 80 becomes white at alpha 80.
  EXPECT_EQ(InvertColorLightness(ZColor(0xFF7F7F7Fu)).value, 0xFF808080u);
  EXPECT_EQ(InvertColorLightness(ZColor(0x80000000u)).value, 0x80FFFFFFu);
}

TEST_F(StyleSettings, ASchemeLoadsIntoTheStyleAndSavesFromIt) {
  WriteStyle(global, "Onyx.zstyle");
  ZDataItem settings;
  auto s = Applied(settings);
  s->Build(nullptr);
  ZStyleSettingsPresets presets(s.get());
  // The hyphen and the space are dropped before the name becomes part of the collection's name;
  // the digit stays.
  presets.SetStyleName(ZString("On-yx 2"));
  EXPECT_EQ(presets.Name().ToUtf8(), "StyleSettings_Onyx2");
  ZDataItem scheme;
  Set(scheme, "MainColor0", "112233FF");
  Set(scheme, "InvertColors", "1");
  Set(scheme, "EnableUpperCase", "0");
  ASSERT_TRUE(presets.LoadPreset(scheme, nullptr));
  EXPECT_EQ(s->ConfiguredMainColor(0).value, 0xFF112233u);
  // Although the scheme turns inversion on, the colour in use right after loading is still the one
  // the scheme gave.
  EXPECT_EQ(s->MainColor(0).value, 0xFF112233u);
  EXPECT_EQ(s->ConfiguredMainColor(1).value, 0xFF7F7F7Fu);
  EXPECT_TRUE(s->InvertColors());
  EXPECT_FALSE(s->EnableUpperCase());
  ZDataItem saved;
  // Saving reads the style and not the loaded scheme, so colours the scheme never named are
  // written out too. MainColor4 shows the fallback: grey from colour 3 with alpha 0.
  ASSERT_TRUE(presets.SavePreset(saved, 0, nullptr, true, ZString()));
  EXPECT_EQ(Text(saved, "MainColor0"), "112233FF");
  EXPECT_EQ(Text(saved, "MainColor4"), "7F7F7F00");
  EXPECT_EQ(Text(saved, "InvertColors"), "1");
  EXPECT_EQ(Text(saved, "EnableUpperCase"), "0");
}

TEST(StyleSchemeIcon, FiveStripesOfTheMainColors) {
  // No style is attached, because drawing the icon needs only the preset's attributes and the icon
  // size.
  ZStyleSettingsPresets presets;
  presets.iconSize = {3, 2};
  ZDataItem scheme;
  Set(scheme, "MainColor0", "FF0000FF");
  Set(scheme, "MainColor1", "00FF00FF");
  Set(scheme, "MainColor3", "0000FFFF");
  ZContentRef content, shared;
  ZContentRef::FromText(content, ZString("Dusk"), 24);
  // The second reference makes the content shared, so adding the icon has to work on a copy and
  // leave this one without a bitmap.
  shared = content;
  ASSERT_TRUE(presets.MakePresetIcon(scheme, content));
  ASSERT_NE(content.Get(), shared.Get());  // the shared content was copied first
  EXPECT_EQ(shared.Get()->KeptBitmap(), nullptr);
  EXPECT_NE(content.Get()->KeptBitmap(), nullptr);
  EXPECT_EQ(content.Get()->Text().ToUtf8(), "Dusk");
  const void* bitmap = content.Get()->IconBitmap();
  ASSERT_NE(bitmap, nullptr);
  const ZBitmap& b = *static_cast<const ZBitmap*>(bitmap);
  ASSERT_EQ(b.Width(), 15);
  ASSERT_EQ(b.Height(), 2);
  // Colour 2 is absent and shows the grey default. Colour 4 is absent as well and repeats blue
  // from colour 3 with alpha 0, hence 0x000000FF.
  const uint32_t want[5] = {0xFFFF0000u, 0xFF00FF00u, 0xFF7F7F7Fu, 0xFF0000FFu, 0x000000FFu};
  for (int i = 0; i < 5; ++i)
    for (int32_t x = 3 * i; x < 3 * i + 3; ++x)
      for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(b.PixelWord(x, y), want[i]) << i << " " << x << "," << y;
}

// ---- the settings file and style creation ------------------------------------------------

namespace {

// The module tests' GUI: the textured styles' builder in the window system's slot.
struct ModuleStyles : ::testing::Test {
  // Declared first because the fonts take their folder from it, and because it must exist before
  // the standard folders are read.
  ZGuiTestBed bed;
  ZTestFonts fonts{bed.folders.dir / "fonts"};
  ZSlot<ZStyleBuilder>::Override builder{g_styleBuilderSlot, &TexturedStyles()};
  std::string global = GetStandardFolder(kFolderGlobalData).ToUtf8() + "/ZTexturedStyles";
  std::string user = GetStandardFolder(kFolderUserData).ToUtf8();

  void WriteStyle(const std::string& file, const std::string& rootAttributes = "") {
    std::filesystem::create_directories(global);
    std::ofstream(global + "/" + file, std::ios::binary)
        << StyleFileBytes(MinimalStyle(rootAttributes), {{ZString("checkon"), MaskBytes(13, 13, 255)}});
  }
  // The module only gets a name and is not started; the name selects its sub-folder for settings,
  // as in user/Synth.
  static std::unique_ptr<ZWindowsModule> Module(const char* name) {
    auto m = std::make_unique<ZWindowsModule>();
    m->SetName(ZString(name));
    return m;
  }
  static std::string Read(const ZString& path) {
    std::ifstream in(path.ToUtf8(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // An output stream does not create folders, so the parent is made first.
  static void Write(const ZString& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path.ToUtf8()).parent_path());
    std::ofstream(path.ToUtf8(), std::ios::binary) << text;
  }
};

}  // namespace

TEST_F(ModuleStyles, TheFilesLieInTheModulesFolderOrAtTheTop) {
  auto m = Module("Synth");
  EXPECT_EQ(m->GetStyleSettingsPath(true).ToUtf8(), user + "/Synth/StyleSettingsV13.cfg");
  EXPECT_EQ(m->GetStyleSettingsPath(false).ToUtf8(), user + "/StyleSettingsV13.cfg");
  const struct {
    bool perModule, ownFile;
    int32_t source;
    bool merge;
    const char* style;
  } cases[] = {{true, true, 1, false, "Own"},
               {true, false, 0, true, "Shared"},
               {false, true, 0, false, "Shared"}};
  // With per-module settings on, the module's own file wins with status 1. Without such a file the
  // shared one is read, with status 0 and a true result. With per-module settings off, an existing
  // own file is ignored.
  for (const auto& c : cases) {
    // Emptying the folder keeps the own file of the first round from being found in the second,
    // which expects none.
    std::filesystem::remove_all(user);
    Write(m->GetStyleSettingsPath(false), "<StyleConfiguration Style=\"Shared\"/>");
    if (c.ownFile) Write(m->GetStyleSettingsPath(true), "<StyleConfiguration Style=\"Own\"/>");
    m->perModuleStyleSettings = c.perModule;
    ZDataItem item;
    EXPECT_EQ(m->ReadStyleSettings(item), c.merge);
    EXPECT_EQ(m->StyleStatus(), c.source);
    EXPECT_EQ(Text(item, "Style"), c.style);
  }
}

TEST_F(ModuleStyles, FlatAndWrappedFilesRoundTrip) {
  WriteStyle("Onyx.zstyle");
  WriteStyle("Slate.zstyle18");
  WriteStyle("Both.zstyle");
  WriteStyle("Both.zstyle18");
  auto m = Module("Synth");
  // Onyx exists only in the old format, Slate only in the new one, and Both in each. Only Slate
  // needs the wrapped layout, because the other two can also be opened from a .zstyle file.
  for (const char* style : {"Onyx", "Slate", "Both"}) {
    const bool wrapped = std::string(style) == "Slate";
    EXPECT_EQ(m->IsNewFormatOnlyStyle(ZString(style)), wrapped) << style;
    ZDataItem item(ZString("StyleConfiguration"));
    Set(item, "Style", style);
    Set(item, "Resize", "1.25");
    Set(item, "MainColor0", "11223344");
    item.AddSubItem(ZString("Extra"))->SetAttribute(ZHashedKey("k"), ZVariant(ZString("v")));
    const ZString path = m->GetStyleSettingsPath(true);
    m->WriteStyleSettingsFile(item, path);
    ZDataItem stored;
    LoadDataTreeFromFile(stored, path);
    // In a wrapped file the outer Style attribute reads "Charcoal", and the V18 sub-item is
    // present. Loading must undo this and give back the name that was written.
    EXPECT_EQ(Text(stored, "Style"), wrapped ? "Charcoal" : style);
    EXPECT_EQ(stored.FindSubItem(ZString("V18")) != nullptr, wrapped) << style;
    // The receiving item has a name of its own, which loading must leave as it is while it fills
    // in the attributes and sub-items.
    ZDataItem back(ZString("Settings"));
    EXPECT_FALSE(m->LoadStyleSettingsFile(back, path));
    EXPECT_EQ(back.Name().ToUtf8(), "Settings");
    EXPECT_EQ(Text(back, "Style"), style);
    EXPECT_EQ(Text(back, "Resize"), "1.25");
    EXPECT_EQ(Text(back, "MainColor0"), "11223344");
    EXPECT_NE(back.FindSubItem(ZString("Extra")), nullptr) << style;
  }
}

TEST_F(ModuleStyles, AFlatFileOfANewFormatOnlyStyleIsRewrittenWrapped) {
  WriteStyle("Slate.zstyle18");
  auto m = Module("Synth");
  const ZString path = m->GetStyleSettingsPath(true);
  Write(path, "<StyleConfiguration Style=\"Slate\" Resize=\"2\"/>");
  ZDataItem item;
  // Reading has a side effect here: the caller gets the settings as they were, and the file on
  // disk is replaced by the wrapped layout.
  EXPECT_FALSE(m->ReadStyleSettings(item));
  EXPECT_EQ(Text(item, "Style"), "Slate");
  ZDataItem stored;
  LoadDataTreeFromFile(stored, path);
  EXPECT_EQ(Text(stored, "Style"), "Charcoal");
  // Resize stays on the outer element as well; only the style name differs between the outer
  // element and V18.
  EXPECT_EQ(Text(stored, "Resize"), "2");
  ASSERT_NE(stored.FindSubItem(ZString("V18")), nullptr);
  EXPECT_EQ(Text(*stored.FindSubItem(ZString("V18")), "Style"), "Slate");
}

TEST_F(ModuleStyles, StyleNamesListEachStyleOnceAndPreferTheNewFormat) {
  WriteStyle("Onyx.zstyle");
  WriteStyle("Onyx.zstyle18");
  WriteStyle("slate.zstyle");
  std::ofstream(global + "/notes.txt") << "x";
  ZTexturedStyle style;
  ZStringArray names;
  style.GetStyleNames(names);
  // Three style files give two names: the two formats of Onyx count once, and notes.txt is passed
  // over.
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names[0].ToUtf8(), "Onyx");
  EXPECT_EQ(names[1].ToUtf8(), "slate");
  EXPECT_EQ(style.GetStyleFilePath(ZString("Onyx")).ToUtf8(), global + "/Onyx.zstyle18");
  EXPECT_EQ(style.GetStyleFilePath(ZString("slate")).ToUtf8(), global + "/slate.zstyle");
}

// Without a built-in style a build falls back to empty settings: the folder's
// "Onyx", or the error of opening it.
TEST_F(ModuleStyles, ABuildWithoutABuiltInStyleLoadsOnyx) {
  {
    ZTexturedStyle style;
    try {
      style.Build(nullptr);
      ADD_FAILURE() << "built without any style";
    } catch (const ZException& e) {
      // The style folder is still empty at this point, so the message has to name the file that
      // could not be opened.
      EXPECT_NE(e.message.ToUtf8().find("Onyx.zstyle"), std::string::npos) << e.message.ToUtf8();
    }
  }
  // A fault in that file's own definition names the file, not the built-in style.
  {
    std::filesystem::create_directories(global);
    std::ofstream(global + "/Onyx.zstyle", std::ios::binary) << StyleFileBytes("<style><fonts/></style>", {});
    ZTexturedStyle style;
    try {
      style.Build(nullptr);
      ADD_FAILURE() << "built from a broken definition";
    } catch (const ZException& e) {
      const std::string context = e.context.ToUtf8();
      EXPECT_EQ(context.find("built-in style"), std::string::npos) << context;
      // Searching backwards from position 0 can match only at the start, so this asks that the
      // context begins with the file's path.
      EXPECT_EQ(context.rfind(global + "/Onyx.zstyle", 0), 0u) << context;
    }
  }
  // Replaces the broken file of the block above. The value 7 then shows that the built style
  // really came from this file.
  WriteStyle("Onyx.zstyle", "XSpaceInZContent=\"7\"");
  ZTexturedStyle style;
  style.Build(nullptr);
  EXPECT_EQ(style.StyleName().ToUtf8(), "Onyx");
  EXPECT_EQ(style.GetResources().Definition().GetAttributeInt(ZHashedKey("XSpaceInZContent"), 0), 7);
}

TEST_F(ModuleStyles, WithoutAGlobalFolderTheUserOneIsMadeAndUsed) {
  // The case depends on nothing having created the global folder yet.
  ASSERT_FALSE(std::filesystem::exists(global));
  ZTexturedStyle style;
  ZString folder;
  style.GetStyleFolder(folder);
  EXPECT_EQ(folder.ToUtf8(), user + "/ZTexturedStyles");
  EXPECT_TRUE(std::filesystem::is_directory(folder.ToUtf8()));
}

TEST_F(ModuleStyles, ModulesWithEqualSettingsShareAStyleUntilOneChangesIt) {
  WriteStyle("Onyx.zstyle");
  auto a = Module("A"), b = Module("B");
  // Neither module has a settings file, so both end up with the same empty settings, and the
  // second call finds the first one's style.
  a->CreateStyle(nullptr);  // no built-in style here: "Onyx" from the style folder
  b->CreateStyle(nullptr);
  ASSERT_NE(a->Style(), nullptr);
  ASSERT_EQ(a->Style(), b->Style());
  ZStyle* shared = a->Style();
  EXPECT_EQ(shared->UseCount(), 2);
  EXPECT_EQ(bed.windows->StyleList().size(), 1u);
  // No settings file: the read failed, and empty settings were applied.
  EXPECT_EQ(a->StyleStatus(), -1);
  EXPECT_TRUE(a->styleSettingsUnread);

  // A change through one module starts with a copy of its own.
  Write(a->GetStyleSettingsPath(true), "<StyleConfiguration MainColor0=\"204060FF\"/>");
  // The file now gives this module a different colour. It moves to a style of its own, and the
  // shared one stays with the other module, its use count down from 2 to 1 and its colour
  // unchanged.
  a->CreateStyle(nullptr);
  EXPECT_EQ(a->StyleStatus(), 1);
  EXPECT_FALSE(a->styleSettingsUnread);
  ASSERT_NE(a->Style(), shared);
  EXPECT_EQ(shared->UseCount(), 1);
  EXPECT_EQ(a->Style()->UseCount(), 1);
  EXPECT_EQ(static_cast<ZTexturedStyle*>(a->Style())->ConfiguredMainColor(0).value, 0xFF204060u);
  EXPECT_EQ(static_cast<ZTexturedStyle*>(shared)->ConfiguredMainColor(0).value, 0xFF7F7F7Fu);
  EXPECT_EQ(bed.windows->StyleList().size(), 2u);
  a->CloseZWindows();
  b->CloseZWindows();
  // Both styles leave the window system's list once the modules that used them have closed.
  EXPECT_TRUE(bed.windows->StyleList().empty());
}

TEST_F(ModuleStyles, BrokenOrHostileSettingsFallBackToOnyx) {
  WriteStyle("Onyx.zstyle", "XSpaceInZContent=\"7\"");
  // A style file outside the style folder that a hostile name would reach.
  std::filesystem::create_directories(user + "/Evil");
  std::ofstream(user + "/Evil.zstyle", std::ios::binary)
      << StyleFileBytes(MinimalStyle("XSpaceInZContent=\"9\""), {{ZString("checkon"), MaskBytes(13, 13, 255)}});
  // The first two files are well formed, so they count as read with status 1 even though their
  // style names are not used. The third breaks off inside an attribute and gives -1.
  const struct {
    const char* file;
    int32_t source;
  } cases[] = {{"<StyleConfiguration Style=\"../../../data/Vantrosk/Evil\"/>", 1},
               {"<StyleConfiguration Style=\"..\"/>", 1},
               {"<StyleConfiguration Style=\"Onyx\" Resize=", -1}};
  for (const auto& c : cases) {
    auto m = Module("Synth");
    Write(m->GetStyleSettingsPath(true), c.file);
    m->CreateStyle(nullptr);
    ASSERT_NE(m->Style(), nullptr) << c.file;
    EXPECT_EQ(m->StyleStatus(), c.source) << c.file;
    auto* s = static_cast<ZTexturedStyle*>(m->Style());
    EXPECT_EQ(s->StyleName().ToUtf8(), "Onyx") << c.file;
    // Metric 0 comes from XSpaceInZContent and so tells which file was loaded: 7 is Onyx, 9 would
    // be the one outside the folder.
    EXPECT_EQ(s->GetMetric(0), 7) << c.file;
    m->CloseZWindows();
  }
}

TEST_F(ModuleStyles, ASettingsFileThatInflatesPastTheLimitIsRefused) {
  WriteStyle("Onyx.zstyle");
  auto m = Module("Synth");
  const ZString path = m->GetStyleSettingsPath(true);
  std::filesystem::create_directories(std::filesystem::path(path.ToUtf8()).parent_path());
  {
    // The block ends the lifetime of both streams, so the file is closed before it is loaded
    // below.
    ZFileStream file(path, ZFileStream::ModeWrite | ZFileStream::ModeCreate);
    ZDeflateStream z;
    z.Attach(&file, true, 11);
    const std::string head = "<StyleConfiguration Style=\"Onyx\" Resize=\"2\" Pad=\"";
    z.Write(head.data(), int64_t(head.size()));
    const std::string chunk(1 << 20, 'a');
    // Writes 65 chunks of 1 MiB, all the same letter, so the file on disk stays small while its
    // inflated text does not.
    for (int i = 0; i < 65; ++i) z.Write(chunk.data(), int64_t(chunk.size()));
    z.Write("\"/>", 3);
    z.Finish();
  }
  ZDataItem item;
  try {
    m->LoadStyleSettingsFile(item, path);
    ADD_FAILURE() << "loaded past the limit";
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Decompressed data exceeds the allowed size.");
  }
  // The refusal must come before anything reaches the item, so not even the attributes at the head
  // of the text may appear.
  EXPECT_EQ(item.Attributes().Count(), 0);
  m->CreateStyle(nullptr);
  EXPECT_EQ(m->StyleStatus(), -1);
  ASSERT_NE(m->Style(), nullptr);
  // The file asks for a size of 2; finding 1 shows that none of it was applied.
  EXPECT_DOUBLE_EQ(static_cast<ZTexturedStyle*>(m->Style())->Resize(), 1.0);
  m->CloseZWindows();
}

TEST_F(ModuleStyles, WithNeitherBuiltInNorStyleFileTheStartFails) {
  auto m = Module("Synth");
  try {
    m->CreateStyle(nullptr);
    FAIL() << "a style was made";
  } catch (const ZException& e) {
    // The error leaves CreateStyle and its context names the file. Afterwards the module holds no
    // style, and its status is that of a failed read.
    EXPECT_NE(e.context.ToUtf8().find("Onyx.zstyle"), std::string::npos) << e.context.ToUtf8();
  }
  EXPECT_EQ(m->Style(), nullptr);
  EXPECT_EQ(m->StyleStatus(), -1);
}

TEST_F(ModuleStyles, StartGuiTakesTheBuiltInStyleWithTheOverrides) {
  ZMemoryStream packed;
  ZDataItem outer(ZString("library"));
  // A library within a library: the packed style file is itself stored as the resource "zstyle" of
  // an outer one.
  WriteStyleFile(outer, {{ZString("zstyle"), StyleFileBytes(MinimalStyle(), {})}}, packed);
  // Writing leaves the position at the end, so the stream is rewound before loading.
  packed.Seek(0, ZStream::kFromStart);
  BuiltinResourceLibrary().Load(packed);
  // The built-in library is shared by the whole process. The destructor empties it even when an
  // ASSERT leaves the test early; otherwise later tests that expect no built-in style would find
  // one.
  struct Clear {
    ~Clear() { BuiltinResourceLibrary().Clear(); }
  } clear;
  ZWindowsModule module;
  ZDataItem overrides;
  Set(overrides, "XSpaceInZContent", "5");
  ASSERT_EQ(module.StartGui(&overrides, nullptr,
                            std::make_unique<ZNativeWindowSystemCore>(std::make_unique<ZHeadlessBackend>())),
            &module);
  auto* s = dynamic_cast<ZTexturedStyle*>(module.Style());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->ResourcesGiven());
  // The override of 5 arrives as metric 0, although the packed style was made without that
  // attribute.
  EXPECT_EQ(s->GetMetric(0), 5);
  EXPECT_EQ(s->UseCount(), 1);
  EXPECT_TRUE(module.styleSettingsUnread);  // the settings file was not read
  module.CloseZWindows();
}

namespace {

// A window that counts its layout passes and fails one when asked.
struct CountingWindow : ZControl {
  using ZControl::ZControl;
  int32_t passes = 0;
  bool fail = false;
  void PrepareForLayout() override {
    // Counted before the throw, so a pass that fails shows up as well.
    ++passes;
    if (fail) ZException::Throw("broken");
    ZControl::PrepareForLayout();
  }
};

}  // namespace

TEST_F(ModuleStyles, UpdateStyleStopsAtTheFirstFailingWindow) {
  WriteStyle("Onyx.zstyle");
  auto m = Module("Synth");
  m->CreateStyle(nullptr);
  CountingWindow* w[3];
  for (int i = 0; i < 3; ++i) {
    w[i] = bed.NewWindow<CountingWindow>(("w" + std::to_string(i)).c_str());
    w[i]->SetStyle(m->Style());
    w[i]->RelayoutWindow();
    // The first layout has already been counted, so the counters restart and show only what
    // UpdateStyle causes.
    w[i]->passes = 0;
  }
  w[1]->fail = true;
  // The error from the second window does not reach the caller. The first window has been laid out
  // by then, the second was tried once, and the third is never reached.
  bed.windows->UpdateStyle(m->Style());
  EXPECT_GT(w[0]->passes, 0);
  EXPECT_EQ(w[1]->passes, 1);
  EXPECT_EQ(w[2]->passes, 0);
  // The message permission must read 1 even after a pass that ended in an exception.
  EXPECT_EQ(g_pendingMessagePermission.load(), 1);
  // Switched off first, so that a layout pass during the clean-up cannot throw. The windows then
  // let go of the style before the module closes.
  w[1]->fail = false;
  for (CountingWindow* x : w) x->SetStyle(nullptr);
  m->CloseZWindows();
}
