#include "gui/window/window_state_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "data/data_file.h"
#include "data/data_item.h"
#include "data/variant.h"
#include "app/module.h"
#include "core/exception.h"
#include "data/standard_folders.h"
#include "gui/window/control.h"
#include "gui/window/native_window_system.h"
#include "io/file.h"
#include "io/file_stream.h"

namespace {

const ZHashedKey kPos("WindowPos");
const ZHashedKey kSize("WindowSize");
const ZHashedKey kMaximized("maximized");

ZString PairText(int32_t a, int32_t b) { return ZString::FromUtf8(std::to_string(a) + "," + std::to_string(b)); }

// Up to two integers separated by `sep`; how many were read.
int32_t ScanWith(const std::string& s, char sep, int64_t out[2]) {
  const char* p = s.data();
  const char* end = p + s.size();
  int32_t n = 0;
  for (; n < 2; ++n) {
    while (p < end && *p == ' ') ++p;
    auto r = std::from_chars(p, end, out[n]);
    if (r.ec != std::errc()) break;
    p = r.ptr;
    while (p < end && *p == ' ') ++p;
    if (n == 0) {
      if (p >= end || *p != sep) {
        ++n;
        break;
      }
      ++p;
    }
  }
  return n;
}

int32_t Clamped(double v, double lo, double hi) { return int32_t(std::clamp(std::round(v), lo, hi)); }

}  // namespace

ZString StateFileName(const ZString& windowId) {
  std::u16string safe;
  for (int32_t i = 0; i < windowId.Length(); ++i) {
    char16_t c = windowId[i];
    bool keep = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
                c == u'_' || (c > 0x7F && !(c >= 0xD800 && c <= 0xDFFF) && c != 0x2215 && c != 0xFF0F);
    safe.push_back(keep ? c : u'_');
  }
  // File names have a byte limit: a long id keeps its start.
  if (safe.size() > 80) safe.resize(80);
  ZString name = ZString::FromUtf8("Window_");
  name.Append(ZString::FromUtf16(safe));
  name.Append(".winstate");
  return name;
}

ZPoint ScanStatePair(const ZString& text) {
  std::string s = text.ToUtf8();
  int64_t v[2] = {0, 0};
  if (ScanWith(s, ',', v) < 2) {
    v[0] = v[1] = 0;
    ScanWith(s, ';', v);
  }
  auto fit = [](int64_t x) { return int32_t(std::clamp<int64_t>(x, -1000000, 1000000)); };
  return {fit(v[0]), fit(v[1])};
}

void SaveWindowPlacement(ZDataItem& item, ZPoint position, ZPoint size, double scale, bool savePos, bool saveSize,
                         bool maximized) {
  if (savePos) item.SetAttribute(kPos, ZVariant(PairText(position.x, position.y)));
  if (!saveSize) return;
  if (!(scale > 0)) scale = 1.0;
  item.SetAttribute(kSize, ZVariant(PairText(Clamped(size.x / scale, 0, 1e6), Clamped(size.y / scale, 0, 1e6))));
  if (maximized)
    item.SetAttribute(kMaximized, ZVariant(int32_t(1)));
  else
    item.RemoveAttribute(kMaximized);
}

bool StateSaysMaximized(const ZDataItem& item) {
  const ZVariant* v = item.FindAttribute(kMaximized);
  return v && v->AsInt() != 0;
}

bool RestoreWindowRect(const ZDataItem& item, const ZRect& current, double scale, bool anchoredTopLeft,
                       ZNativeWindowSystemCore& ws, ZRect& out) {
  const ZVariant* pos = item.FindAttribute(kPos);
  const ZVariant* size = item.FindAttribute(kSize);
  if (!pos && !size) return false;
  ZPoint p = pos ? ScanStatePair(item.GetAttributeText(kPos, ZString())) : ZPoint{current.left, current.top};
  ZRect r{p.x, p.y, p.x + current.Width() - 1, p.y + current.Height() - 1};
  if (size) {
    if (!(scale > 0)) scale = 1.0;
    ZPoint s = ScanStatePair(item.GetAttributeText(kSize, ZString()));
    // A stored size is outside input: times the scale it stays a sane window size.
    int32_t w = Clamped(s.x * scale, 1, 32767), h = Clamped(s.y * scale, 1, 32767);
    r.right = p.x + w - 1;
    r.bottom = p.y + h - 1;
  }
  if (anchoredTopLeft || !ws.IsRectangleOnScreen(r)) {
    ZRect a = ws.GetWorkAreaAt(&p);
    int32_t w = std::min(r.Width(), a.Width()), h = std::min(r.Height(), a.Height());
    if (r.right > a.right) r = r.Moved(a.right - r.right, 0);
    if (r.bottom > a.bottom) r = r.Moved(0, a.bottom - r.bottom);
    if (r.left < a.left) r = r.Moved(a.left - r.left, 0);
    if (r.top < a.top) r = r.Moved(0, a.top - r.top);
    r.right = r.left + w - 1;
    r.bottom = r.top + h - 1;
  }
  out = r;
  return true;
}

ZString ZWindowStateFiles::GetStateFilePath(ZControl* window) const {
  ZString folder = folder_.IsEmpty() ? GetModule(ZString())->DataFolderName() : folder_;
  return ZModuleDataPaths::GetDataPath_File_UserEx(folder, StateFileName(window->Id()), false);
}

int32_t ZWindowStateFiles::Save(ZControl* window) {
  try {
    ZDataItem root("ControlState");
    window->SaveState(root);
    root.SaveToFile(GetStateFilePath(window), false);
    return 0;
  } catch (const ZException&) {
    return 1;
  }
}

bool ZWindowStateFiles::LoadStateFile(ZControl* window) {
  try {
    ZString path = GetStateFilePath(window);
    if (!ZFile::Exists(path)) return true;
    ZDataItem root("ControlState");
    LoadDataTreeFromFile(root, path);
    window->LoadState(root);
    return false;
  } catch (const ZException&) {
    return true;
  }
}

void RegisterWindowStateFiles() {
  static ZWindowStateFiles files;
  g_windowStateSaverSlot.Set(&files);
}
