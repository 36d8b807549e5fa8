// stylesheet: every control type in every state of a style on one picture.
#include <cstdio>
#include <cstdlib>

#include "core/exception.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "graphics/core/bitmap.h"
#include "graphics/core/font.h"
#include "gui/styles/style_sheet.h"
#include "gui/styles/textured_style.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

// Paints a style's controls on one bitmap and saves it as a PNG. The options give a scale and a
// tint; the style is then loaded and built, measured by StyleSheetSize, painted by PaintStyleSheet
// and saved. An error on the way becomes the exit code, and the font library is ended in either
// case.
int StyleSheet(const std::vector<std::string>& args) {
  const char* usage = "stylesheet STYLE OUT.png [--scale S] [--colorize RRGGBB]";
  double scale = 1.0;
  uint32_t colorize = 0;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--scale" && i + 1 < args.size()) {
      char* end = nullptr;
      scale = std::strtod(args[++i].c_str(), &end);
      if (!end || *end || !(scale > 0 && scale <= 8)) return kvtool::Usage(usage);
    } else if (args[i] == "--colorize" && i + 1 < args.size()) {
      const std::string& hex = args[++i];
      char* end = nullptr;
      const unsigned long v = std::strtoul(hex.c_str(), &end, 16);
      if (hex.size() != 6 || !end || *end) return kvtool::Usage(usage);
      // The top byte makes the colour opaque: "FF8000" becomes 0xFFFF8000. Even black is then
      // 0xFF000000, so the 0 set above can only mean that no colour was given.
      colorize = 0xFF000000u | uint32_t(v);
    } else if (args[i].rfind("--", 0) == 0) {
      return kvtool::Usage(usage);
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2) return kvtool::Usage(usage);
  ZFont::InitLibrary();
  int rc = 0;
  try {
    ZTexturedStyle style;
    style.SetExtraScale(scale);
    ZFileStream in(ZString::FromUtf8(files[0]), ZFileStream::ModeRead);
    style.LoadResources(in);
    style.Build(nullptr);
    // The size is asked of the built style, so this has to follow Build.
    const ZPoint size = StyleSheetSize(style);
    ZBitmap sheet(size.x, size.y);
    {
      // The inner block ends the drawer's life before SavePng reads the bitmap.
      ZDrawerToZBitmap drawer(sheet);
      PaintStyleSheet(style, drawer, true, colorize);
    }
    sheet.SavePng(ZString::FromUtf8(files[1]));
  } catch (const ZException& e) {
    rc = kvtool::Fail(files[0] + (e.context.IsEmpty() ? "" : ", " + e.context.ToUtf8()) + ": " + e.message.ToUtf8());
  }
  ZFont::DoneLibrary();
  return rc;
}

}  // namespace

KV_TOOL_COMMAND(stylesheet, "stylesheet STYLE OUT.png [--scale S] [--colorize RRGGBB]",
                "paint every control type of a style in every state on one picture", StyleSheet);
