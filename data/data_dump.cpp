#include "data/data_dump.h"

#include <cstdio>
#include <vector>

const char* VariantKindName(ZVariant::Kind kind) {
  static const char* const names[] = {"int64", "int32", "int16", "int8", "float", "double", "text", "buffer"};
  return kind >= 0 && kind <= 7 ? names[kind] : "?";
}

namespace {

std::string Shown(const ZVariant& v) {
  std::string raw = v.AsString().ToUtf8();
  std::string out = "\"";
  for (unsigned char c : raw) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 32) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "\" (";
  out += VariantKindName(v.GetKind());
  out += ")";
  return out;
}

}  // namespace

std::string DumpDataTree(const ZDataItem& root) {
  std::string out;
  struct Pending {
    const ZDataItem* item;
    size_t depth;
  };
  std::vector<Pending> pending{{&root, 0}};
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    std::string indent(p.depth * 2, ' ');
    out += indent + p.item->Name().ToUtf8() + " = " + Shown(p.item->Value()) + "\n";
    for (ZAttributeNode* n = p.item->Attributes().First(); n != nullptr; n = n->next)
      out += indent + "  @" + n->key.text.ToUtf8() + " = " + Shown(n->value) + "\n";
    std::vector<Pending> children;
    for (ZDataItem* c = p.item->FirstSubItem(); c != nullptr; c = c->Next())
      children.push_back({c, p.depth + 1});
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return out;
}
