// kvtool richtext IN OUT.png [--width W] [--dump]: renders a markup file with the
// DejaVu fonts of the test fixture, as the golden pictures are made; --dump prints
// the element tree. A reader's error is printed and the part built before it is
// still rendered (exit 1).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exception.h"
#include "graphics/core/font_testing.h"
#include "graphics/core/image_files.h"
#include "gui/content/rich_text_testing.h"
#include "platform/temp_folder.h"
#include "tools/kvtool.h"

namespace {

int RichText(const std::vector<std::string>& args) {
  const char* usage = "richtext IN OUT.png [--width W] [--dump]";
  std::vector<std::string> files;
  int32_t width = 400;
  bool dump = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--dump") {
      dump = true;
    } else if (args[i] == "--width" && i + 1 < args.size()) {
      width = std::atoi(args[++i].c_str());
    } else {
      files.push_back(args[i]);
    }
  }
  if (files.size() != 2 || width <= 0 || width > 16384) return kvtool::Usage(usage);
  std::ifstream in(files[0], std::ios::binary);
  if (!in) return kvtool::Fail("cannot read " + files[0]);
  std::stringstream text;
  text << in.rdbuf();

  const kvplatform::TempFolder folder("kvtool-richtext");
  if (!folder.ok()) return kvtool::Fail("cannot make a temporary folder");
  int rc = 0;
  {
    ZTestFonts fonts(folder / "fonts");
    ZRichTextPage page;
    try {
      page.document.SetText(ZString::FromUtf8(text.str()));
    } catch (const ZException& e) {
      std::fprintf(stderr, "kvtool: %s\n", e.message.ToUtf8().c_str());
      rc = 1;
    }
    page.Paint(width);
    if (dump) std::fputs(DumpRichText(page.document).c_str(), stdout);
    try {
      page.bitmap.SavePng(ZString::FromUtf8(files[1]));
    } catch (const ZException& e) {
      rc = kvtool::Fail(e.message.ToUtf8());
    }
  }
  return rc;
}

}  // namespace

KV_TOOL_COMMAND(richtext, "richtext IN OUT.png [--width W] [--dump]", "render rich-text markup with the test fonts",
                RichText);
