// kvtool xmldump IN: the tree read from an XML file (plain or zlib-compressed), one
// line per item and attribute. kvtool xmlfmt IN OUT: reads the XML and writes it
// again with the indented writer.
#include <cstdio>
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

}  // namespace

KV_TOOL_COMMAND(xmldump, "xmldump IN", "print the tree read from an XML file", XmlDump);
KV_TOOL_COMMAND(xmlfmt, "xmlfmt IN OUT", "read XML and write it again with the data tree's writer", XmlFmt);
