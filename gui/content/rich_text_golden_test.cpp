// The help page and the table page, rendered with the DejaVu fixture, against
// their reviewed pictures (KV_UPDATE_GOLDEN=1 rewrites them).
#include <gtest/gtest.h>

#include <string>

#include "graphics/core/font_testing.h"
#include "graphics/core/raster_testing.h"
#include "gui/content/rich_text_testing.h"
#include "tests/support/isolated_folders.h"

namespace {

void ExpectGolden(const ZBitmap& actual, const std::string& name) { ExpectGoldenPng(actual, "content/" + name); }

TEST(RichTextGolden, HelpAndTablePages) {
  kvtest::IsolatedFolders folders;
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
