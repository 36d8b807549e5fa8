// kvtool xmldump IN: the tree read from an XML file (plain or zlib-compressed), one
// line per item and attribute. kvtool xmlfmt IN OUT: reads the XML and writes it
// again with the indented writer. kvtool xmlreadcheck MUTATIONS IN...: everything a
// read yields (the tree with key hashes, text forms and links, or the error's
// message, code and context) for each file and for seeded mutations of it, so
// that the outputs of two builds of the reader can be compared byte for byte.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/exception.h"
#include "data/data_dump.h"
#include "data/data_item.h"
#include "io/file.h"
#include "io/file_stream.h"
#include "io/memory_stream.h"
#include "tools/kvtool.h"

namespace {

bool ReadFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Load(const std::string& path, ZDataItem& tree) {
  std::string bytes;
  if (!ReadFile(path, bytes)) return kvtool::Fail("cannot read " + path);
  ZMemoryStream s;
  s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
  try {
    tree.LoadXml(s);
  } catch (const ZException& e) {
    return kvtool::Fail(path + ": " + e.message.ToUtf8() + " (code " + std::to_string(e.code) + ")");
  }
  return 0;
}

int XmlDump(const std::vector<std::string>& args) {
  if (args.size() != 1) return kvtool::Usage("xmldump IN");
  ZDataItem tree;
  if (int rc = Load(args[0], tree)) return rc;
  ZTextFileStream console;
  DumpDataTree(tree, console);
  std::fflush(stdout);
  return 0;
}

int XmlFmt(const std::vector<std::string>& args) {
  if (args.size() != 2) return kvtool::Usage("xmlfmt IN OUT");
  ZDataItem tree;
  if (int rc = Load(args[0], tree)) return rc;
  ZMemoryStream s;
  try {
    tree.WriteXml(s, false, false);
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  // OUT may be IN: it is replaced only once the whole new text is on the disk.
  try {
    s.Seek(0, 0);
    ZFile::SaveStreamSafely(ZString::FromUtf8(args[1]), s);
  } catch (const ZException& e) {
    return kvtool::Fail(e.message.ToUtf8());
  }
  return 0;
}

void CheckWalk(const ZDataItem& item, int depth, std::string& out) {
  out.append(static_cast<size_t>(depth), ' ');
  out += item.Name().ToUtf8() + " [" + std::to_string(int(item.Value().GetKind())) +
         "] =" + item.Value().AsString().ToUtf8() + "\n";
  for (ZAttributeNode* n = item.Attributes().First(); n != nullptr; n = n->next) {
    out.append(static_cast<size_t>(depth + 1), ' ');
    out += "@" + n->key.text.ToUtf8() + " #" + std::to_string(n->key.hash) + " =" +
           n->value.AsString().ToUtf8() + "\n";
    if (n->next != nullptr && n->next->previous != n) out += "BROKEN ATTRIBUTE LINK\n";
  }
  int32_t count = 0;
  for (ZDataItem* c = item.FirstSubItem(); c != nullptr; c = c->Next()) {
    if (c->Parent() != &item) out += "WRONG PARENT\n";
    CheckWalk(*c, depth + 1, out);
    ++count;
  }
  if (count != item.SubItemCount()) out += "WRONG COUNT\n";
}

// Read into a tree that holds something already, which a failed read must leave.
std::string CheckRead(const std::string& bytes, bool keepLineBreaks) {
  std::string out;
  ZDataItem tree("Before");
  tree.SetAttribute(ZHashedKey("Old"), ZVariant(int32_t(1)));
  tree.AddSubItem(ZString("OldChild"));
  try {
    ZMemoryStream s;
    s.Attach(bytes.data(), static_cast<int64_t>(bytes.size()));
    tree.ReadXml(s, keepLineBreaks);
    out = "read\n";
  } catch (const ZException& e) {
    out =
        "failed: " + e.message.ToUtf8() + " | " + std::to_string(e.code) + " | " + e.context.ToUtf8() + "\n";
  }
  CheckWalk(tree, 0, out);
  return out;
}

int XmlReadCheck(const std::vector<std::string>& args) {
  if (args.size() < 2) return kvtool::Usage("xmlreadcheck MUTATIONS IN...");
  const int mutations = std::atoi(args[0].c_str());
  uint64_t seed = 12345;
  auto next = [&] {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(seed >> 33);
  };
  // Markup, blanks, line ends and bytes of sequences past ASCII, whole and cut.
  static const char kPieces[] = "<>/=\"!?&[]-; \n\r\t\x80\xC3\xA9\xE2\x82\xAC\xF0\x9F";
  auto piece = [&] { return kPieces[next() % (sizeof(kPieces) - 1)]; };
  for (size_t a = 1; a < args.size(); ++a) {
    std::string bytes;
    if (!ReadFile(args[a], bytes)) return kvtool::Fail("cannot read " + args[a]);
    std::string out = "=== " + args[a] + "\n" + CheckRead(bytes, false) + "--- keeping line breaks\n" +
                      CheckRead(bytes, true);
    for (int m = 0; m < mutations && !bytes.empty(); ++m) {
      std::string b = bytes;
      const uint32_t edits = 1 + next() % 4;
      for (uint32_t e = 0; e < edits && !b.empty(); ++e) {
        const size_t at = next() % b.size();
        switch (next() % 5) {
          case 0:
            b[at] = piece();
            break;
          case 1:
            b.insert(at, 1, piece());
            break;
          case 2:
            b.erase(at, 1 + next() % 8);
            break;
          case 3:
            b.resize(at);
            break;
          default:
            b.insert(at, b.substr(next() % b.size(), next() % 64));
            break;
        }
      }
      out += "--- mutation " + std::to_string(m) + "\n" + CheckRead(b, m % 2 == 1);
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

KV_TOOL_COMMAND(xmldump, "xmldump IN", "print the tree read from an XML file", XmlDump);
KV_TOOL_COMMAND(xmlfmt, "xmlfmt IN OUT", "read XML and write it again with the data tree's writer", XmlFmt);
KV_TOOL_COMMAND(xmlreadcheck, "xmlreadcheck MUTATIONS IN...",
                "print all a read of each file and of mutations of it yields, to compare two builds",
                XmlReadCheck);
