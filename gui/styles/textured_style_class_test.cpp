// The textured style as a class: its style file chosen by the settings, the
// fallback to "Onyx" and to the built-in style, and its variants per display scale.
#include <gtest/gtest.h>

#include <fstream>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "gui/styles/style_testing.h"
#include "gui/styles/textured_style.h"
#include "gui/window/control.h"
#include "gui/window/control_testing.h"
#include "tests/support/isolated_folders.h"

namespace {

// Windows whose display scale is their "scale" entry; the GUI's own is 1.
struct ScaledWindowSystem : ZRecordingWindowSystem {
  std::map<ZControl*, double> scale;
  double GetScale(ZControl* c) override {
    auto it = scale.find(c);
    return it == scale.end() ? 1.0 : it->second;
  }
};

struct StyleFolderFixture : ::testing::Test {
  kvtest::IsolatedFolders folders;
  ZTestFonts fonts{folders.dir / "fonts"};
  std::string folder = folders.dir / "styles";

  void SetUp() override { std::filesystem::create_directories(folder); }

  void WriteStyle(const std::string& name, const std::string& xml) {
    std::ofstream(folder + "/" + name, std::ios::binary)
        << StyleFileBytes(xml, {{ZString("checkon"), MaskBytes(13, 13, 255)}});
  }
  std::unique_ptr<ZTexturedStyle> Style() {
    auto s = std::make_unique<ZTexturedStyle>();
    s->SetStyleFolder(ZString::FromUtf8(folder));
    return s;
  }
  static void Set(ZDataItem& item, const char* style, const char* resize = nullptr) {
    if (style) item.SetAttribute(ZHashedKey("Style"), ZVariant(ZString(style)));
    if (resize) item.SetAttribute(ZHashedKey("Resize"), ZVariant(ZString(resize)));
  }
};

}  // namespace

TEST_F(StyleFolderFixture, SettingsChooseTheFileAndFallBackToOnyx) {
  WriteStyle("Onyx.zstyle", MinimalStyle("XSpaceInZContent=\"7\""));
  WriteStyle("Slate.zstyle", MinimalStyle("XSpaceInZContent=\"9\""));
  WriteStyle("Slate.zstyle18", MinimalStyle("XSpaceInZContent=\"11\""));
  const struct {
    const char* style;
    const char* name;
    int32_t space;
  } cases[] = {{"Slate", "Slate", 11}, {"", "Onyx", 7}, {"Missing", "Onyx", 7}, {nullptr, "Onyx", 7}};
  for (const auto& c : cases) {
    auto s = Style();
    ZDataItem settings("StyleConfiguration");
    Set(settings, c.style);
    s->ApplySettings(&settings);
    s->Build(nullptr);
    EXPECT_EQ(s->StyleName().ToUtf8(), c.name);
    EXPECT_EQ(s->GetMetric(0), c.space) << c.name;
    ZDataItem saved("saved");
    s->SaveSettings(&saved);
    EXPECT_EQ(saved.GetAttributeText(ZHashedKey("Style"), ZString()).ToUtf8(), c.name);
  }
}

TEST_F(StyleFolderFixture, MatchesSettingsComparesTheNameFirst) {
  WriteStyle("Slate.zstyle", MinimalStyle());
  auto s = Style();
  ZDataItem settings("StyleConfiguration");
    Set(settings, "Slate", "1.2");
  s->ApplySettings(&settings);
  s->Build(nullptr);
  ZDataItem same("StyleConfiguration");
    Set(same, "slate", "1.2");
  ZDataItem otherSize("StyleConfiguration");
    Set(otherSize, "Slate", "1.3");
  ZDataItem otherName("StyleConfiguration");
    Set(otherName, "Onyx", "1.2");
  EXPECT_TRUE(s->MatchesSettings(&same));
  EXPECT_FALSE(s->MatchesSettings(&otherSize));
  EXPECT_FALSE(s->MatchesSettings(&otherName));
}

TEST_F(StyleFolderFixture, VariantsPerDisplayScale) {
  WriteStyle("Slate.zstyle", MinimalStyle());
  ScaledWindowSystem ws;
  ZSlot<ZNativeWindowSystem>::Override use{g_nativeWindowSystemSlot, &ws};
  ZControl placeholder(ZControl::kPlaceholder);
  auto* hidpi = new ZControl(&placeholder, ZString("hidpi"));
  auto* plain = new ZControl(&placeholder, ZString("plain"));
  ws.scale[hidpi] = 1.5;

  auto s = Style();
  ZDataItem settings("StyleConfiguration");
    Set(settings, "Slate", "1.2");
  s->ApplySettings(&settings);
  s->Build(nullptr);
  EXPECT_DOUBLE_EQ(s->GetScale(), 1.2);
  EXPECT_EQ(s->GetWindowPainter(plain), s.get());
  ZTexturedStyle* v = s->GetStyleForWindow(hidpi);
  ASSERT_NE(v, s.get());
  EXPECT_NEAR(v->GetScale(), 1.8, 1e-12);
  EXPECT_EQ(s->GetStyleForWindow(hidpi), v);
  ZDataItem saved("saved");
  s->SaveSettings(&saved);
  EXPECT_DOUBLE_EQ(saved.FindAttribute(ZHashedKey("Resize"))->AsDouble(), 1.2);
  EXPECT_EQ(s->VariantCount(), 1);

  // A rebuild drops the variants; the next request makes a new one.
  s->Build(nullptr);
  EXPECT_EQ(s->VariantCount(), 0);
  EXPECT_NE(s->GetStyleForWindow(hidpi), s.get());

  // A variant that cannot be built leaves the style itself painting the window,
  // and is not tried again before the next build.
  s->Build(nullptr);
  std::filesystem::rename(folder + "/Slate.zstyle", folder + "/Slate.away");
  EXPECT_EQ(s->GetStyleForWindow(hidpi), s.get());
  EXPECT_EQ(s->VariantCount(), 0);
  std::filesystem::rename(folder + "/Slate.away", folder + "/Slate.zstyle");
  EXPECT_EQ(s->GetStyleForWindow(hidpi), s.get());
  s->Build(nullptr);
  EXPECT_NE(s->GetStyleForWindow(hidpi), s.get());
  delete hidpi;
  delete plain;
}

TEST_F(StyleFolderFixture, BrokenFilesGiveWayToOnyxThenTheBuiltInStyle) {
  WriteStyle("Onyx.zstyle", MinimalStyle("XSpaceInZContent=\"7\""));
  std::ofstream(folder + "/Torn.zstyle", std::ios::binary) << StyleFileBytes(MinimalStyle(), {}).substr(0, 40);
  WriteStyle("Bare.zstyle", "<style><fonts/></style>");
  const struct {
    const char* style;
    const char* error;  // the start of the first failure's text
  } cases[] = {{"Torn", ""}, {"Bare", "Could not find required subitem (normal). ("}};
  for (const auto& c : cases) {
    auto s = Style();
    ZDataItem settings("StyleConfiguration");
    Set(settings, c.style);
    const std::string error = s->ApplySettingsAndBuild(&settings, nullptr).ToUtf8();
    EXPECT_FALSE(error.empty()) << c.style;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_NE(error.find(std::string(c.style) + ".zstyle"), std::string::npos) << error;  // names the file
    EXPECT_EQ(s->StyleName().ToUtf8(), "Onyx");
    EXPECT_EQ(s->GetMetric(0), 7);
  }
  // Onyx broken as well: the built-in style, or, when there is none, the failure of
  // Onyx, which a build without one falls back to.
  WriteStyle("Onyx.zstyle", "<style/>");
  auto s = Style();
  ZDataItem settings("StyleConfiguration");
    Set(settings, "Bare");
  try {
    s->ApplySettingsAndBuild(&settings, nullptr);
    EXPECT_GT(s->GetMetric(8), 0);
  } catch (const ZException& e) {
    EXPECT_EQ(e.message.ToUtf8(), "Could not find required subitem (fonts).");
    EXPECT_EQ(s->TypeEntry(2).element, nullptr);  // nothing left half read
  }
}

// A broken definition's error names the style file and where in the definition:
// the line for a definition kept as XML text, the element for what is found wrong
// after reading (a packed definition has no lines).
TEST_F(StyleFolderFixture, BrokenDefinitionsNameTheFileAndTheLineOrTheElement) {
  // A style file whose definition is XML text: header words, definition, no data.
  auto xmlStyle = [this](const std::string& name, const std::string& xml) {
    std::string bytes(12, '\0');
    bytes[4] = char(xml.size() & 0xFF), bytes[5] = char((xml.size() >> 8) & 0xFF);
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes << xml;
  };
  xmlStyle("Lined.zstyle", "<style>\n  <fonts>\n  </font>\n</style>\n");
  xmlStyle("Cut.zstyle", "<style>\n  <fonts>\n    <normal height=\"12\n\n");
  WriteStyle("Grayless.zstyle",
             MinimalStyle().replace(MinimalStyle().find(" icongrayed"), std::string(" icongrayed=\"checkgrayed\"").size(), ""));
  WriteStyle("Nameless.zstyle", MinimalStyle("", "<button><image><normal><image/></normal></image></button>"));
  const struct {
    const char* style;
    const char* message;
    const char* where;  // the context after the file's path
  } cases[] = {
      {"Lined", "Invalid file contents. Invalid closing element name.", "line 3"},
      {"Cut", "Invalid file contents. No ending delimiter found.", "line 4"},
      {"Grayless", "Could not find required attribute (icongrayed).", "element controlcheckbox"},
      {"Nameless", "Could not find required attribute (id).", "element button/image/normal/image"},
  };
  for (const auto& c : cases) {
    auto s = Style();
    ZDataItem settings("StyleConfiguration");
    Set(settings, c.style);
    try {
      s->ApplySettings(&settings);
      s->Build(nullptr);
      ADD_FAILURE() << c.style << " built";
    } catch (const ZException& e) {
      EXPECT_EQ(e.message.ToUtf8(), c.message) << c.style;
      EXPECT_EQ(e.context.ToUtf8(), folder + "/" + c.style + ".zstyle, " + c.where);
    }
  }
  // Packing a style folder names its definition file.
  const std::string source = folder + "/source";
  std::filesystem::create_directories(source);
  std::ofstream(source + "/definition.xml") << "<style>\n</fonts>\n</style>\n";
  try {
    ZMemoryStream out;
    PackStyleFolder(source, out);
    ADD_FAILURE() << "packed";
  } catch (const ZException& e) {
    EXPECT_EQ(e.context.ToUtf8(), source + "/definition.xml, line 2");
  }
  // A given library has no file of its own.
  ZTexturedStyle given;
  given.SetResources(StyleLibrary("<style><fonts><normal/></fonts></style>", {}).release());
  try {
    given.Build(nullptr);
    ADD_FAILURE() << "built";
  } catch (const ZException& e) {
    EXPECT_EQ(e.context.ToUtf8(), "given style, element fonts");
  }
}
