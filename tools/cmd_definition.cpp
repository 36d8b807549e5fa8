// kvtool definition DEF.xml [--size WxH]: builds a definition on a window of the
// headless kind (no native window), lays it out at its minimal size or the size
// given, and prints each control's id, type, rectangle in window coordinates and the
// layout that places it.
#include <cstdio>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_item.h"
#include "gui/factory/definition.h"
#include "gui/window/definition_names.h"
#include "gui/factory/grid_layout.h"
#include "gui/factory/object_layout.h"
#include "gui/window/control.h"
#include "gui/window/layout.h"
#include "tools/kvtool.h"

namespace {

// Builds a control tree from a definition file, lays it out without a native window and prints it
// as an indented listing. Definition owns the tree and runs the steps in order: load, build,
// optional fixed size, relayout, print. Print walks the tree and asks LayoutName for the last word
// of each line.
std::string LayoutName(const ZControl* c) {
  const ZControl* parent = c->Parent();
  // Tested ahead of ownerLayout, so a parent's client control is reported as "client" whatever
  // layout it also has.
  if (parent != nullptr && parent->ClientControl() == c) return "client";
  ZLayout* l = c->ownerLayout;
  if (l == nullptr) return "free";
  if (dynamic_cast<ZGridLayout*>(l)) return "grid";
  if (auto* s = dynamic_cast<ZSideLayout*>(l)) {
    static const char* const sides[] = {"left", "right", "top", "bottom"};
    return s->direction >= 0 && s->direction < 4 ? sides[s->direction] : "side";
  }
  if (auto* o = dynamic_cast<ZObjectLayout*>(l)) return o->orientation ? "vertical" : "horizontal";
  if (dynamic_cast<ZOverlayLayout*>(l)) return "overlay";
  return "layout";
}

// Parents come before their children, two spaces deeper per level: the empty string padded to
// width depth * 2 gives six spaces at depth 3.
void Print(const ZControl* c, int depth) {
  const ZPoint at = c->placement.origin;
  const ZPoint size = c->EffectiveSize();
  std::printf("%*s%s %s %d,%d %dx%d %s\n", depth * 2, "", c->Id().ToUtf8().c_str(),
              ControlTypeNames().Keyword(c->ControlType()), at.x, at.y, size.x, size.y, LayoutName(c).c_str());
  for (const ZControl* child : c->Children()) Print(child, depth + 1);
}

int Definition(const std::vector<std::string>& args) {
  const char* usage = "definition DEF.xml [--size WxH]";
  if (args.empty() || (args.size() != 1 && args.size() != 3)) return kvtool::Usage(usage);
  int w = 0, h = 0;
  if (args.size() == 3) {
    // Both numbers must be read and be at least 1: "640x480" passes, while "640" yields one number
    // and "0x10" a zero width.
    if (args[1] != "--size" || std::sscanf(args[2].c_str(), "%dx%d", &w, &h) != 2 || w < 1 || h < 1)
      return kvtool::Usage(usage);
  }
  ZControl placeholder(ZControl::kPlaceholder);
  auto* window = new ZControl(&placeholder, ZString("definition"));
  int code = 0;
  try {
    ZDataItem root;
    LoadDefinitionFile(ZString::FromUtf8(args[0]), root);
    BuildDefinition(*window, root);
    // Without --size w is still 0, and the window keeps its automatic size.
    if (w > 0) {
      window->autoSize = false;
      window->placement.size = {w, h};
    }
    window->RelayoutWindow();
    Print(window, 0);
  } catch (const ZException& e) {
    code = kvtool::Fail(e.context.ToUtf8() + ": " + e.message.ToUtf8());
  }
  // Reached after success and after a caught ZException alike, and before the local placeholder
  // parent goes out of scope.
  delete window;
  return code;
}

}  // namespace

KV_TOOL_COMMAND(definition, "definition DEF.xml [--size WxH]",
                "lay a GUI definition out headless and print each control's id, type, rectangle and layout",
                Definition);
