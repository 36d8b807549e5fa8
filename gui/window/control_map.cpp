#include "gui/window/control_map.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/content_ref.h"
#include "gui/window/control.h"

namespace {

// Ids may hold a slash ("INSTALL / CHANGE"): the path's segments are parted by the
// unit separator.
constexpr char kPathSeparator = '\x1f';

void Line(const std::string& path, const ZRect& r, const char* flags, const ZString& text, std::string& out) {
  std::string shown = text.ToUtf8();
  // One line a control: the text's own breaks and tabs become spaces.
  for (char& ch : shown)
    if (ch == '\t' || ch == '\n' || ch == '\r') ch = ' ';
  out += path;
  out += '\t' + std::to_string(r.left) + ' ' + std::to_string(r.top) + ' ' + std::to_string(r.right) + ' ' +
         std::to_string(r.bottom);
  out += '\t';
  out += flags;
  out += '\t';
  out += shown;
  out += '\n';
}

void Describe(ZControl* c, ZControl* window, const std::string& above, std::string& out) {
  std::string path = above;
  if (!c->Id().IsEmpty()) {
    if (!path.empty()) path += kPathSeparator;
    path += c->Id().ToUtf8();
  }
  if (!c->IsShowing()) return;
  const ZRect& v = c->placement.visibleRect;
  if (!c->Id().IsEmpty() && !v.IsEmpty()) {
    const ZPoint o = c->placement.origin;
    const char* flags = c->IsEnabledInTree() ? "e" : "-";
    const ZPoint size = c->placement.size;
    // Clipped: a scroller or the window shows only part of it.
    const bool clipped = v.left > 0 || v.top > 0 || v.right < size.x - 1 || v.bottom < size.y - 1;
    Line(path, {o.x + v.left, o.y + v.top, o.x + v.right, o.y + v.bottom},
         clipped ? (c->IsEnabledInTree() ? "ec" : "-c") : flags, c->MapText(), out);
    std::vector<std::pair<ZString, ZRect>> parts;
    c->MapParts(parts);
    for (const auto& [id, r] : parts) {
      // Parts are clipped to what of the control is visible.
      const ZRect shown{std::max(r.left, v.left), std::max(r.top, v.top), std::min(r.right, v.right),
                        std::min(r.bottom, v.bottom)};
      if (!shown.IsEmpty())
        Line(path + kPathSeparator + id.ToUtf8(), {o.x + shown.left, o.y + shown.top, o.x + shown.right, o.y + shown.bottom},
             shown == r ? flags : (*flags == 'e' ? "ec" : "-c"), id, out);
    }
  }
  for (ZControl* child : c->Children())
    if (child->Window() == window && !child->IsWindow()) Describe(child, window, path, out);
}

}  // namespace

ZString ZControl::MapText() const {
  const ZContentRef content = GetCaptionContent();
  return content.IsEmpty() ? ZString() : content.GetText();
}

std::string DescribeShowingControls(ZControl* window) {
  std::string out;
  if (window) Describe(window, window, std::string(), out);
  return out;
}
