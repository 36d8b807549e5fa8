// User operations on an edit decoded from bytes (typed characters, keys with
// modifiers, pastes, clicks, drags, menu commands), each followed by a paint: the
// cursor and selection stay inside the text, the lines cover it exactly, and the
// length and characters obey the maximum and the filter.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/scratch_folders.h"
#include "graphics/core/font.h"
#include "graphics/core/recording_drawer_testing.h"
#include "gui/controls/edit.h"
#include "gui/controls/edit_ops_testing.h"
#include "gui/factory/object_layout.h"
#include "gui/window/clipboard.h"
#include "gui/window/control_testing.h"
#include "text/search_filter.h"

namespace {

struct FontDrawer : ZRecordingDrawer {
  ZFont* font = nullptr;
  ZFont* GetStyleFont(int32_t) override { return font; }
};

void Check(const ZEdit& edit) {
  const std::string fault = kvtest::EditInvariantFault(edit);
  if (fault.empty()) return;
  std::fprintf(stderr, "edit invariant broken: %s\n", fault.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A style's fonts send the loader to the system font scan, which makes and caches
  // in the standard folders.
  static const bool started = (UseScratchFolders("kv-edit-ops-fuzz-home"), ZFont::InitLibrary(), true);
  (void)started;
  if (size < 2) return 0;
  static ZFlatTestStyle style;
  ZMemoryClipboard clipboard;
  ZSlot<ZClipboardBackend>::Override useClipboard{g_clipboardSlot, &clipboard};
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  window->SetStyle(&style);
  auto* edit = new ZEdit(window, ZString("e"), ZString(), false);
  (new ZObjectLayout(window, ZObjectLayout::kVertical))->AddControlAndResetPlacement(edit);
  // The first byte: the kind of edit; the second: its width.
  const uint8_t setup = data[0];
  if (setup & 1) edit->options |= ZEdit::kMultiLine;
  if (setup & 2) edit->options &= uint8_t(~ZEdit::kWrapLines);
  if (setup & 4) edit->SetFilter(&ZInputFilterInteger);
  if (setup & 8) edit->SetFilter(&ZInputFilterFloat);
  if (setup & 16) edit->SetMaxLength((setup >> 5) * 7 - 1);
  if (setup & 0x80) edit->maskChar = '*';
  window->autoSize = false;
  window->placement.size = {10 + data[1], 60};
  window->RelayoutWindow();
  FontDrawer drawer;
  drawer.font = style.drawerStyle.GetFont(0, nullptr, 0);
  drawer.clip = {-1000, -1000, 1000, 1000};
  const ZPoint origin = edit->placement.origin;
  size_t pos = 2;
  kvtest::ZEditOp op;
  int32_t steps = 0;
  while (kvtest::DecodeEditOp(data, size, pos, op) && steps++ < 400) {
    ZInputEvent e;
    e.control = edit;
    e.x = origin.x + op.x;
    e.y = origin.y + op.y;
    e.modifiers = op.modifiers;
    switch (op.kind) {
      case kvtest::ZEditOp::kChar:
        e.type = zinput::kChar;
        e.character = op.character;
        edit->OnEvent(e);
        break;
      case kvtest::ZEditOp::kKey:
        e.key = op.key;
        e.type = zinput::kKeyDown;
        edit->OnEvent(e);
        e.type = zinput::kKeyUp;
        edit->OnEvent(e);
        break;
      case kvtest::ZEditOp::kPaste:
        ClipboardSetText(ZString::FromUtf16(op.pasted));
        edit->PasteFromClipboard();
        break;
      case kvtest::ZEditOp::kClick:
        e.type = zinput::kLeftDown;
        edit->OnEvent(e);
        break;
      case kvtest::ZEditOp::kDoubleClick:
        e.type = zinput::kLeftDoubleClick;
        edit->OnEvent(e);
        break;
      case kvtest::ZEditOp::kDrag:
        edit->leftPressed = true;
        e.type = zinput::kMouseMove;
        edit->OnEvent(e);
        edit->leftPressed = false;
        break;
      case kvtest::ZEditOp::kMenu:
        edit->RunMenuCommand(op.command);
        break;
      default:
        break;
    }
    Check(*edit);
    drawer.calls.clear();
    edit->PaintContent(drawer);
    Check(*edit);
  }
  delete window;
  return 0;
}
