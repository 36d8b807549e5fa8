// The help page and the table page, rendered with the DejaVu fixture, against
// their reviewed pictures (KV_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/core/font_testing.h"
#include "gui/content/rich_text_testing.h"
#include "tests/support/isolated_folders.h"

namespace {

void ExpectGolden(const ZBitmap& actual, const std::string& name) {
  const std::string path = std::string(KV_SOURCE_DIR) + "/tests/golden/content/" + name + ".png";
  const char* update = std::getenv("KV_UPDATE_GOLDEN");
  // An unset, empty or "0" variable compares; another value, even "no", rewrites the picture and
  // returns before a pixel is checked.
  if (update && *update && std::string(update) != "0") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    actual.SavePng(ZString::FromUtf8(path));
    return;
  }
  // A fatal assertion leaves only this helper, so a missing help page picture still lets the table
  // page be compared.
  ASSERT_TRUE(std::filesystem::exists(path)) << "no golden " << path << " (run with KV_UPDATE_GOLDEN=1)";
  ZBitmap golden;
  golden.LoadPngFile(ZString::FromUtf8(path));
  // Equal sizes must hold first, because the loop reads the golden at the actual picture's
  // coordinates.
  ASSERT_EQ(golden.Width(), actual.Width());
  ASSERT_EQ(golden.Height(), actual.Height());
  // Counts every mismatch but reports only the first position: with three differing pixels, the
  // increment yields 0 once, then 1 and 2.
  int32_t differing = 0;
  for (int32_t y = 0; y < actual.Height(); ++y)
    for (int32_t x = 0; x < actual.Width(); ++x)
      if (golden.ColorAt(x, y).value != actual.ColorAt(x, y).value && differing++ == 0)
        ADD_FAILURE() << name << ": first difference at " << x << "," << y;
  if (differing) {
    const std::string out = std::string(KV_BINARY_DIR) + "/" + name + ".actual.png";
    actual.SavePng(ZString::FromUtf8(out));
    ADD_FAILURE() << differing << " pixels differ; this run's picture: " << out;
  }
}

TEST(RichTextGolden, HelpAndTablePages) {
  kvtest::IsolatedFolders folders;
  // Declared after the folders it uses, so it is destroyed before them.
  ZTestFonts fonts{folders.dir / "fonts"};
  {
    ZRichTextPage page;
    page.Render(ZString(kHelpPageMarkup), 380);
    ExpectGolden(page.bitmap, "help_page");
  }
  {
    ZRichTextPage page;
    page.Render(ZString(kTablePageMarkup), 420);
    ExpectGolden(page.bitmap, "table_page");
  }
}

}  // namespace
