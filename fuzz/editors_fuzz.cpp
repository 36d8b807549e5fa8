// Editor input from damaged or hostile definitions and state files: the document's
// sub-items "zoomer" and "vector" are loaded as a zoomer's and a vector editor's
// states (and their definitions), the root's "color" texts as hex colours, and the
// first bytes, taken as raw doubles, as one more zoomer and vector state (so that
// NaN and the infinities reach them too). Whatever the input, the zoomer keeps its
// page and position within the range (the lower bound winning), every value stays
// finite, the bar stays in its range, the vector stays finite and of length 0 or 1,
// and hex colours read back as they were written.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/exception.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "graphics/core/color.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/zoomer.h"
#include "gui/factory/definition.h"
#include "gui/dialogs/vector_editor.h"
#include "gui/window/control.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckZoomer(ZZoomer* z) {
  const double p = z->PageSize(), x = z->Position();
  Check(std::isfinite(z->Minimum()) && std::isfinite(z->Maximum()) && std::isfinite(z->MinimumPageSize()));
  Check(!std::isnan(p) && !std::isnan(x));
  Check(p >= z->MinimumPageSize());
  if (std::isfinite(z->Maximum() - z->Minimum()))
    Check(p <= std::max(z->Maximum() - z->Minimum(), z->MinimumPageSize()));
  Check(x >= z->Minimum());
  if (std::isfinite(z->Maximum() - p)) Check(x <= std::max(z->Maximum() - p, z->Minimum()));
  const ZScrollBar* bar = z->ScrollBar();
  Check(bar->PageSize() >= 1 && bar->PageSize() <= ZZoomer::kBarRange + 1);
  Check(bar->Position() >= 0 && int64_t(bar->Position()) + bar->PageSize() <= int64_t(ZZoomer::kBarRange) + 1);
}

void CheckVector(const ZVectorEditor* v) {
  const ZPointF p = v->Vector();
  Check(std::isfinite(p.x) && std::isfinite(p.y));
  const double length = std::sqrt(p.x * p.x + p.y * p.y);
  Check(length == 0 || std::fabs(length - 1) < 1e-9);
}

template <class F>
void Guarded(F f) {
  try {
    f();
  } catch (const ZException&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("fuzz"));
  auto* zoomer = new ZZoomer(window, ZString("z"), 1, 0, 1, ZZoomer::kAllButtons, 0.1);
  auto* vector = new ZVectorEditor(window, ZString("v"), ZBinding<ZPointF>());

  // Raw doubles first: page, position, maximum, minimum.
  if (size >= 32) {
    double d[4];
    std::memcpy(d, data, sizeof d);
    ZDataItem state(ZString("raw"));
    const char* keys[4] = {"pagesize", "pos", "mmax", "mmin"};
    for (int i = 0; i < 4; ++i) state.SetAttribute(ZHashedKey(keys[i]), ZVariant(d[i]));
    state.SetAttribute(ZHashedKey("x"), ZVariant(d[0]));
    state.SetAttribute(ZHashedKey("y"), ZVariant(d[1]));
    Guarded([&] { zoomer->LoadState(state); });
    Guarded([&] { vector->LoadState(state); });
    CheckZoomer(zoomer);
    CheckVector(vector);
  }

  ZDataItem root;
  try {
    ReadDefinitionText(std::string(reinterpret_cast<const char*>(data), size), ZString("state.xml"), root);
  } catch (const ZException&) {
    ZControl::Destroy(window);
    return 0;
  }
  if (ZDataItem* z = root.FindSubItem(ZString("zoomer"))) {
    Guarded([&] { zoomer->ReadAttributes(*z); });
    CheckZoomer(zoomer);
    Guarded([&] { zoomer->LoadState(*z); });
    CheckZoomer(zoomer);
    for (int i = 0; i < 3; ++i) {
      zoomer->ZoomIn(true, true);
      CheckZoomer(zoomer);
      zoomer->ZoomOutAt(zoomer->Position(), true, true);
      CheckZoomer(zoomer);
      zoomer->ScrollSteps(i - 1, true);
      CheckZoomer(zoomer);
    }
  }
  if (ZDataItem* v = root.FindSubItem(ZString("vector"))) {
    Guarded([&] { vector->ReadAttributes(*v); });
    CheckVector(vector);
    Guarded([&] { vector->LoadState(*v); });
    CheckVector(vector);
  }
  if (const ZVariant* c = root.FindAttribute(ZHashedKey("color"))) {
    const ZColor colour = ZColor::FromHexText(c->AsString());
    const ZString text = ZColor::ToHexText(colour);
    Check(text.Length() == 8);
    Check(ZColor::FromHexText(text) == colour);
  }
  ZControl::Destroy(window);
  return 0;
}
