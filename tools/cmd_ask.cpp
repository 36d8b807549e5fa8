// kvtool ask KIND TEXT: shows one of the framework's message boxes on the X display
// ($DISPLAY) under the flat test look and prints the answer once a button, Enter,
// Escape or the close box ends it. KIND: error, information, ok (the notices,
// answered "closed"), question (Yes or No, "No" the default), yesnoignore (1, 0 or
// -1), yesnocancel (3, 4 or 2).
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "graphics/core/font.h"
#include "gui/dialogs/message_boxes.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/window/control_testing.h"
#include "gui/window/dialog_buttons.h"
#include "gui/window/native_window_system.h"
#include "gui/window/windows.h"
#include "gui/window/x11/x11_backend.h"
#include "tools/gui_session.h"
#include "tools/kvtool.h"

namespace {

int Ask(const std::vector<std::string>& args) {
  const char* usage = "ask error|information|ok|question|yesnoignore|yesnocancel TEXT";
  if (args.size() != 2) return kvtool::Usage(usage);
  const std::string& kind = args[0];
  static const char* const kinds[] = {"error", "information", "ok", "question", "yesnoignore", "yesnocancel"};
  bool known = false;
  for (const char* k : kinds) known = known || kind == k;
  if (!known) return kvtool::Usage(usage);
  std::string why;
  auto x11 = ZX11Backend::Open(nullptr, why);
  if (!x11) return kvtool::Fail("ask needs an X display: " + why);
  kvtool::GuiSession gui(std::move(x11), {.printWarnings = true, .drawing = 1, .fakeClock = false});
  gui.style.drawerStyle.colours[0] = ZColor(0xFF202020u);
  // An invisible owner carries the look; the box is a window of its own.
  ZControl* owner = gui.NewWindow(ZString("ask"), 0xE8E8E8);
  ZTopLevel::CreateNativeWindow(owner, ZString("kvtool ask"), 0, {0, 0}, {16, 16}, nullptr, 0, 0);
  ZContentRef message;
  ZContentRef::FromText(message, ZString::FromUtf8(args[1].c_str()), 24);
  try {
    std::string answer;
    if (kind == "error") {
      ShowErrorMessage(owner, message, ZString());
      answer = "closed";
    } else if (kind == "information") {
      ShowInformation(owner, message, ZString());
      answer = "closed";
    } else if (kind == "ok") {
      ShowInformationOk(owner, message, ZString());
      answer = "closed";
    } else if (kind == "question") {
      answer = AskQuestion(owner, message, false, ZString(), false) ? "Yes" : "No";
    } else if (kind == "yesnoignore") {
      answer = std::to_string(AskYesNoIgnore(owner, message, 1, ZString()));
    } else {
      answer = std::to_string(AskYesNoCancel(owner, message, 1, ZString()));
    }
    std::printf("%s\n", answer.c_str());
    return 0;
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
}

}  // namespace

KV_TOOL_COMMAND(ask, "ask error|information|ok|question|yesnoignore|yesnocancel TEXT",
                "show a message box on the X display and print the answer", Ask);
