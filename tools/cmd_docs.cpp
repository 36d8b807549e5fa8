// kvtool docs DEF.xml OUTDIR [--pdf [--converter PROGRAM]]: builds the window of a
// definition headless (the flat test look) and writes its HTML documentation --
// "index.htm" and its "images" folder -- into OUTDIR. With --pdf the page is also
// converted to OUTDIR/<page>.pdf by the documentation's converter (or PROGRAM); its
// exit code and the new file are checked.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/definition.h"
#include "graphics/core/font.h"
#include "gui/dialogs/documentation.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/window/control.h"
#include "gui/window/top_level_window.h"
#include "io/file.h"
#include "tools/gui_session.h"
#include "tools/kvtool.h"

namespace {

namespace fs = std::filesystem;

// The page folder's files copied into out (images included), old images first removed.
void CopyPageFolder(const fs::path& from, const fs::path& out) {
  fs::create_directories(out);
  fs::remove_all(out / "images");
  fs::copy(from, out, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

int Convert(const fs::path& out, const std::string& converter, const std::string& name) {
  const fs::path pdf = out / (name + ".pdf");
  std::error_code ignored;
  fs::remove(pdf, ignored);
  ZStringArray args;
  args.Add(ZString("--zoom"));
  args.Add(ZString("2"));
  // The converter reads no local file unless allowed: the page's own pictures only.
  args.Add(ZString("--allow"));
  args.Add(ZString::FromUtf8((out / "images").string()));
  args.Add(ZString("index.htm"));
  args.Add(ZString::FromUtf8(pdf.string()));
  const int32_t code =
      ZFile::Execute(ZString::FromUtf8(converter), &args, ZString::FromUtf8(out.string()), true, false);
  if (code != 0) return kvtool::Fail("the converter ended with exit code " + std::to_string(code));
  if (!fs::exists(pdf)) return kvtool::Fail("the converter wrote no " + pdf.string());
  std::printf("%s\n", pdf.string().c_str());
  return 0;
}

int Docs(const std::vector<std::string>& args) {
  const char* usage = "docs DEF.xml OUTDIR [--pdf [--converter PROGRAM]]";
  if (args.size() < 2) return kvtool::Usage(usage);
  bool pdf = false;
  std::string converter = g_pdfConverterCommand.ToUtf8();
  for (size_t i = 2; i < args.size(); ++i) {
    if (args[i] == "--pdf")
      pdf = true;
    else if (args[i] == "--converter" && i + 1 < args.size())
      converter = args[++i];
    else
      return kvtool::Usage(usage);
  }
  kvtool::GuiSession gui(nullptr, {.printWarnings = true});
  try {
    ZDataItem root;
    LoadDefinitionFile(ZString::FromUtf8(args[0]), root);
    const ZString id = root.GetAttributeText(ZHashedKey("id"), ZString("definition"));
    ZControl* window = gui.NewWindow(id, 0xE8E8E8);
    ZTopLevel::CreateNativeWindow(window, "Kiverno", 0, {100, 100}, {16, 16}, nullptr, 0, 0);
    BuildDefinition(*window, root);
    window->modeless = true;
    ZTopLevel::Show(window);
    window->RelayoutWindow();
    gui.Frames(4);
    const fs::path page = WriteHtmlDocumentation(window).ToUtf8();
    const fs::path out = fs::absolute(args[1]);
    CopyPageFolder(page.parent_path(), out);
    std::printf("%s\n", (out / "index.htm").string().c_str());
    return pdf ? Convert(out, converter, SafePageFolderName(window->Id()).ToUtf8()) : 0;
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  } catch (const fs::filesystem_error& e) {
    return kvtool::Fail(e.what());
  }
}

}  // namespace

KV_TOOL_COMMAND(docs, "docs DEF.xml OUTDIR [--pdf [--converter PROGRAM]]",
                "document a definition's window as HTML in OUTDIR (--pdf: and convert it to PDF)", Docs);
