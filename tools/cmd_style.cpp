// style-pack: a style file from a folder; style-dump: what reading a style file stored.
#include <cstdio>
#include <cstdlib>

#include "core/exception.h"
#include "graphics/core/font.h"
#include "gui/styles/style_dump.h"
#include "gui/styles/style_file.h"
#include "gui/styles/textured_style.h"
#include "io/file_stream.h"
#include "tools/kvtool.h"

namespace {

// Packs a folder into a style file, or shows what loading such a file produces. StylePack opens
// the output and leaves its contents to PackStyleFolder. StyleDump takes a ZTexturedStyle through
// scale, resources and build, then prints the text of DumpStyle, all between starting and ending
// the font library.
int StylePack(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvtool::Usage("style-pack DIR OUT");
  ZFileStream out(ZString::FromUtf8(args[1]), ZFileStream::ModeWrite | ZFileStream::ModeCreate);
  PackStyleFolder(args[0], out);
  return 0;
}

int StyleDump(const std::vector<std::string>& args) {
  const char* usage = "style-dump STYLE [--scale S]";
  double scale = 1.0;
  std::string path;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--scale" && i + 1 < args.size()) {
      char* end = nullptr;
      scale = std::strtod(args[++i].c_str(), &end);
      // A remaining character, as in "1.5x", is refused. Writing !(scale > 0) instead of scale <=
      // 0 also refuses a NaN, which strtod accepts as input.
      if (!end || *end || !(scale > 0)) return kvtool::Usage(usage);
    } else if (path.empty()) {
      path = args[i];
    } else {
      return kvtool::Usage(usage);
    }
  }
  if (path.empty()) return kvtool::Usage(usage);
  ZFont::InitLibrary();
  int rc = 0;
  try {
    // The style lives inside the try block, so it is destroyed before DoneLibrary on both the
    // normal path and a throw.
    ZTexturedStyle style;
    style.SetExtraScale(scale);
    ZFileStream in(ZString::FromUtf8(path), ZFileStream::ModeRead);
    style.LoadResources(in);
    style.Build(nullptr);
    std::fputs(DumpStyle(style).c_str(), stdout);
  } catch (const ZException& e) {
    // The context names the line or the element of the definition.
    rc = kvtool::Fail(path + (e.context.IsEmpty() ? "" : ", " + e.context.ToUtf8()) + ": " + e.message.ToUtf8());
  }
  ZFont::DoneLibrary();
  return rc;
}

}  // namespace

KV_TOOL_COMMAND(style_pack, "style-pack DIR OUT", "write a style file from a folder (definition.xml and resources)",
                StylePack);
KV_TOOL_COMMAND(style_dump, "style-dump STYLE [--scale S]", "print what reading a style file stored", StyleDump);
