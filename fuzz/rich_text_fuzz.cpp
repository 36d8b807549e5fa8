// The rich-text markup on arbitrary bytes: parse (only the reader's ZException may
// leave), then arrange, measure and paint at two widths with the test fonts, and
// copy the document. Nothing may crash, hang or grow without bound.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "fuzz/scratch_folders.h"
#include "gui/content/rich_text_testing.h"
#include "platform/temp_folder.h"

namespace {

// The fonts first, so that the style's fonts go before the library stops.
struct Fixture {
  // A character the test fonts lack sends the fonts to the system font scan.
  const std::string& scratch = UseScratchFolders("kv-rich-text-fuzz-home");
  kvplatform::TempFolder folder{"kv-rich-text-fuzz"};
  ZTestFonts fonts{folder.ok() ? folder / "fonts" : (std::abort(), std::string())};
  ZRichTextPage page;
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fixture& f = Shared();
  ZRichText doc;
  try {
    doc.SetText(ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const ZException&) {
    // The part built before the error stays and is laid out below.
  }
  ZBitmap bitmap(1, 1);
  for (int32_t width : {23, 310}) {
    bitmap.SetSize(width, 96);
    bitmap.Fill(ZColor(0xFFFFFFFFu));
    ZDrawerToZBitmap d(bitmap, {&f.page.style, nullptr, 0});
    int32_t used = 0;
    RichTextHeightForWidth(doc, d, width, &used, 0);
    RichTextWidthForHeight(doc, d, 96, 0);
    PaintRichText(doc, d, {0, 0, width - 1, 95}, false, -1, ZColor(0));
  }
  ZRichText copy(doc);
  if (copy.children.size() != doc.children.size()) std::abort();
  // The same markup as a content: its measures and its painting in the middle.
  ZContentRef content;
  try {
    SetRichText(content.MakeWritable(), ZString::FromUtf8(std::string_view(reinterpret_cast<const char*>(data), size)));
  } catch (const ZException&) {
  }
  ZDrawerToZBitmap d(bitmap, {&f.page.style, nullptr, 0});
  GetContentSize(content, d);
  GetContentMinimalWidth(content, d);
  GetContentMinimalHeight(content, d);
  PaintContent(content, d, {0, 0, bitmap.Width() - 1, bitmap.Height() - 1}, 0);
  return 0;
}
