// The addon request file a plug-in leaves for the manager, on arbitrary bytes: read
// as the engine reads it, then matched against a small addon list. Any bytes must
// give the requirements or the data tree's own error, and the matching must mark
// each addon at most once.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/exception.h"
#include "io/memory_stream.h"
#include "manager/engine/addon_requests.h"
#include "manager/helpers/run_context.h"
#include "manager/packages/addon_row.h"
#include "manager/packages/install_item.h"
#include "manager/packages/manager_model.h"

namespace {

const char kProducts[] =
    "<list server=\"https://127.0.0.1\"><item name=\"Kit\" url=\"a/Kit.rabbeckpack\" type=\"Rabbeck\"/>"
    "<item name=\"Kit Deluxe\" name2=\"Kit\" url=\"a/KitD.rabbeckpack\"/>"
    "<item name=\"Pad\" name2=\"Pad Two\" url=\"a/Pad.zproduct\" minversion=\"16.00\"/></list>";

class Row final : public ZAddonRowControls {
 public:
  bool HasStatusLabel() const override { return false; }
  bool HasActionButton() const override { return false; }
  void SetStatusText(const ZString&, bool) override {}
  void ShowStatusLabel(bool) override {}
  void ShowActionButton(bool) override {}
  void SetButtonCaption(const ZString&) override {}
  bool BothShownWithSize() const override { return false; }
  void SetLayoutRatios(int32_t, int32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZMemoryStream in;
  in.Attach(data, static_cast<int64_t>(size));
  ZString requirements;
  try {
    requirements = ReadAddonRequirements(in);
  } catch (const ZException&) {
    return 0;
  }
  ZRunContext runContext;
  ZManagerModel model{runContext};
  model.logSink = [](const ZString&) {};
  ZMemoryStream list;
  list.Attach(kProducts, static_cast<int64_t>(std::strlen(kProducts)));
  model.ReadProductList(list);
  model.CreateAddonItems();
  Row row;
  for (ZInstallItem* item : model.addonItems) item->row = &row;
  int32_t lines = 0;
  const int32_t marked = MarkRequestedAddons(model, requirements, [&lines](const ZString&) { ++lines; });
  if (marked != lines || marked > model.addonItems.Count()) std::abort();
  for (ZInstallItem* item : model.addonItems) item->row = nullptr;
  return 0;
}
