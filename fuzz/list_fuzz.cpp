// List boxes from random definitions, then random states: the input is a listbox
// definition, a zero byte, and operations (clicks, keys, the wheel, selection,
// checks, removals and moves of rows, new sizes, scroll requests). After every
// Refresh the current index, the scroll bar's page and position stay in range;
// nothing crashes, hangs or leaks.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exception.h"
#include "fuzz/fuzz_reader.h"
#include "data/data_item.h"
#include "graphics/bitmapdrawer/bitmap_drawer.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/static_controls.h"
#include "gui/dialogs/dialog_controls.h"
#include "gui/lists/list_controls.h"
#include "gui/factory/definition.h"
#include "gui/lists/list_box.h"
#include "gui/lists/list_item.h"
#include "gui/lists/list_model.h"
#include "gui/window/control_testing.h"

namespace {

struct Reader : ZFuzzReader {
  // Mostly small values, sometimes anything.
  int32_t Small() {
    const uint8_t b = Byte();
    // Bytes 0 to 254 give -8 to 246, so indexes just below zero and past a short list both come
    // up; 255 takes the next four bytes as a full-range value.
    return b == 255 ? Int() : int32_t(b) - 8;
  }
  // A coordinate or size: small values scaled, extremes kept.
  int32_t Scaled(int32_t factor) { return Clamped(int64_t(Small()) * factor); }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckRanges(ZListBox& list) {
  const int32_t n = list.GetCount();
  // An empty list has to report 0, not -1; with 3 rows only 0 to 2 pass.
  Check(n == 0 ? list.Selected() == 0 : list.Selected() >= 0 && list.Selected() < n);
  Check(list.ColumnCount() >= 1);
  ZScrollBar* bar = list.VScrollBar();
  Check(bar->PageSize() >= 1);
  if (bar->Maximum() >= bar->Minimum()) {
    Check(bar->Position() >= bar->Minimum());
    // For a range of 0 to 99 and a page of 10, position 90 passes (90 + 10 - 1 = 99) and 91
    // aborts. A page that covers the whole range is exempt. The sums are 64-bit so that extreme
    // values cannot overflow.
    Check(int64_t(bar->Position()) + bar->PageSize() - 1 <= int64_t(bar->Maximum()) ||
          bar->PageSize() > int64_t(bar->Maximum()) - bar->Minimum());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterContentControls(), RegisterListAndMenuControls(), RegisterDialogControls(), true);
  (void)registered;
  // With a zero at index 4 of 10 bytes, 4 bytes are definition and 5 are operations. Without a
  // zero the whole input is definition and the loop below does not run.
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  const size_t textSize = zero ? size_t(zero - data) : size;
  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), textSize), ZString("fuzz.xml"), root);
  } catch (const ZException&) {
    return 0;
  }
  ZFlatTestStyle style;
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  window->SetStyle(&style);
  // A definition that fails midway is not the end of the run: it goes on with whatever the window
  // holds by then.
  try {
    BuildDefinition(*window, root);
  } catch (const ZException&) {
  }
  ZListBox* list = nullptr;
  // Looks at direct children only. A failed cast leaves list null, so a loop that ends without a
  // match leads to the list made below.
  for (ZControl* c : window->Children())
    if ((list = dynamic_cast<ZListBox*>(c))) break;
  if (!list) {
    list = new ZListBox(window, ZString("made"));
    list->SetModel(new ZListModel(), true);
  }
  window->autoSize = false;
  window->placement.size = {300, 200};
  window->RelayoutWindow();
  list->Refresh();
  CheckRanges(*list);

  Reader in{zero ? zero + 1 : data + size, zero ? size - textSize - 1 : 0};
  // Each step uses up at least one byte, and the cap of 256 bounds the time a long input can take.
  for (int32_t step = 0; step < 256 && in.More(); ++step) {
    ZInputEvent e;
    e.control = list;
    const uint8_t op = in.Byte();
    try {
      switch (op % 15) {
        case 0:
        case 1: {  // a mouse record over the list
          static const int32_t kTypes[] = {zinput::kLeftDown, zinput::kLeftUp, zinput::kLeftDoubleClick,
                                           zinput::kRightDown, zinput::kRightUp, zinput::kMouseMove,
                                           zinput::kMouseWheel, zinput::kWindowFocus};
          e.type = kTypes[in.Byte() % 8];
          // Offsets count from the list's origin: byte 33 gives (33 - 8) * 4 = 100. The sum is
          // made in 64 bits and clamped, because an offset may already be at the 32-bit limit.
          e.x = int32_t(std::clamp<int64_t>(int64_t(list->placement.origin.x) + in.Scaled(4), INT32_MIN, INT32_MAX));
          e.y = int32_t(std::clamp<int64_t>(int64_t(list->placement.origin.y) + in.Scaled(4), INT32_MIN, INT32_MAX));
          e.modifiers = in.Byte();
          e.wheelDelta = in.Scaled(30);
          list->OnEvent(e);
          break;
        }
        case 2: {
          e.type = (in.Byte() & 1) ? zinput::kKeyUp : zinput::kKeyDown;
          static const int32_t kKeys[] = {13, 27, 33, 34, 35, 36, 37, 38, 39, 40, 46, 65, 32, 9};
          e.key = kKeys[in.Byte() % 14];
          e.modifiers = in.Byte();
          list->OnEvent(e);
          break;
        }
        case 3: list->SetSelected(in.Small(), true); break;
        case 4: list->SetItemSelected(in.Small(), in.Byte() & 1, true); break;
        case 5: list->ToggleCheck(in.Small(), true); break;
        case 6: list->SetCheck(in.Small(), in.Small(), true); break;
        case 7: list->Model()->Remove(in.Small()); break;
        case 8: list->Model()->MoveItem(in.Small(), in.Small()); break;
        case 9: {
          auto* item = new ZListTextItem();
          item->GetContentRef()->MakeWritable().SetText(ZString("row"));
          item->SetEnabled(in.Byte() & 1);
          list->Model()->Insert(in.Small(), item);
          break;
        }
        case 10:
          // Byte 30 gives 176, while byte 0 gives -64, which is raised to 0, so empty windows
          // occur too.
          window->placement.size = {std::max(in.Scaled(8), 0), std::max(in.Scaled(8), 0)};
          window->RelayoutWindow();
          break;
        case 11: list->ScrollToItem(in.Small()); break;
        case 12: {
          const uint8_t f = in.Byte();
          // The ownership bit keeps its present value, since the input must not change who frees
          // the model; kDragOut is cleared each time.
          list->listFlags = (list->listFlags & ZListBox::kOwnsModel) | (f & ~ZListBox::kOwnsModel & ~ZListBox::kDragOut);
          list->itemHeight = in.Small();
          // Zero and negative counts are stored as they come; CheckRanges still expects
          // ColumnCount() to be at least 1 after the Refresh.
          list->columnCount = in.Small();
          list->SetShowChecks(f & 1);
          break;
        }
        case 13: {
          // The bitmap stays 300 by 200 whatever size case 10 gave the window, so the list may be
          // larger than its target.
          ZBitmap target(300, 200);
          ZDrawerToZBitmap drawer(target, list->MakeStyleContext());
          list->PaintContent(drawer);
          break;
        }
        default: {
          ZDataItem state("state");
          list->SaveState(state);
          list->LoadState(state);
          break;
        }
      }
    } catch (const ZException&) {
    }
    // Runs even when the operation threw halfway, and stands outside the try so that an exception
    // from Refresh itself ends the run as a failure.
    list->Refresh();
    CheckRanges(*list);
  }
  ZControl::Destroy(window);
  return 0;
}
