/*
 * Turns a data tree into text, one line per item and attribute, walking it depth first with a
 * stack of its own. Text gathers in a string that is written out whenever it reaches 64 KB and
 * once more at the end.
 */
#include "data/data_dump.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "io/stream.h"

const char* VariantKindName(ZVariant::Kind kind) {
  static const char* const names[] = {"int64", "int32", "int16", "int8", "float", "double", "text", "buffer"};
  // The names stand in the order of the kinds' numbers, 0 to 7.
  return kind >= 0 && kind <= 7 ? names[kind] : "?";
}

namespace {

void AppendShown(std::string& out, const ZVariant& v) {
  std::string raw = v.AsString().ToUtf8();
  out += '"';
  // Unsigned, so that UTF-8 bytes from 128 up are not negative and taken for control characters.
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
  out += ")\n";
}

void AppendIndent(std::string& out, size_t depth) {
  // Depth 32 gives 64 spaces; depth 33 gives the same 64 spaces and then "[33] ".
  if (depth <= static_cast<size_t>(kDumpIndentDepth)) {
    out.append(depth * 2, ' ');
    return;
  }
  out.append(static_cast<size_t>(kDumpIndentDepth) * 2, ' ');
  char digits[24];
  auto end = std::to_chars(digits, digits + sizeof digits, depth).ptr;
  out += '[';
  out.append(digits, end);
  out += "] ";
}

}  // namespace

void DumpDataTree(const ZDataItem& root, ZStream& out) {
  constexpr size_t kFlushAt = 65536;
  std::string text;
  auto flush = [&] {
    if (!text.empty()) out.Write(text.data(), static_cast<int64_t>(text.size()));
    text.clear();
  };
  struct Pending {
    const ZDataItem* item;
    size_t depth;
  };
  // A list on the heap instead of recursion, so a very deep tree cannot exhaust the call stack.
  std::vector<Pending> pending{{&root, 0}};
  std::vector<Pending> children;
  while (!pending.empty()) {
    Pending p = pending.back();
    pending.pop_back();
    AppendIndent(text, p.depth);
    text += p.item->Name().ToUtf8();
    text += " = ";
    AppendShown(text, p.item->Value());
    for (ZAttributeNode* n = p.item->Attributes().First(); n != nullptr; n = n->next) {
      AppendIndent(text, p.depth);
      text += "  @";
      text += n->key.text.ToUtf8();
      text += " = ";
      AppendShown(text, n->value);
      // Checked per attribute too, as one item may have very many.
      if (text.size() >= kFlushAt) flush();
    }
    if (text.size() >= kFlushAt) flush();
    children.clear();
    for (ZDataItem* c = p.item->FirstSubItem(); c != nullptr; c = c->Next()) children.push_back({c, p.depth + 1});
    // Added in reverse because the last entry is taken first: children a, b go in as b, a and come
    // out as a, b.
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  flush();
}
