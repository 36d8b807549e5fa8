#include "manager/actions/manager_button.h"

#include "core/content_ref.h"

namespace {

ZContentRef EmptyContent() {
  ZContentRef content;
  content.MakeWritable();
  return content;
}

}  // namespace

ManagerButton::ManagerButton(ZControl* parent, const ZString& id)
    : ZControlAcceptFilesT<ZButton>(parent, id, EmptyContent()) {
  // The window hands a drop to the nearest taker under the cursor, walking up from
  // the deepest control: the whole chain up to the window must take files.
  for (ZControl* c = this; c != nullptr; c = c->Parent()) {
    c->flags.acceptsFiles = true;
    if (c->IsWindow()) break;
  }
}
