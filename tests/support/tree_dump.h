// A one-line dump of a data tree for test expectations:
// name="value"[key="value"...]{children;...}, values in their text form.
#pragma once

#include <string>

#include "data/data_item.h"

namespace kvtest {

inline std::string Dump(const ZDataItem& item) {
  std::string out = item.Name().ToUtf8();
  if (!item.Value().IsEmpty()) out += "=\"" + item.Value().AsString().ToUtf8() + "\"";
  for (ZAttributeNode* n = item.Attributes().First(); n; n = n->next)
    out += "[" + n->key.text.ToUtf8() + "=\"" + n->value.AsString().ToUtf8() + "\"]";
  if (item.FirstSubItem()) {
    out += "{";
    for (ZDataItem* c = item.FirstSubItem(); c; c = c->Next()) out += Dump(*c) + (c->Next() ? ";" : "");
    out += "}";
  }
  return out;
}

}  // namespace kvtest
