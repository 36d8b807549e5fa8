/*
 * Packs a definition tree and named byte strings into one resource library and saves that to a
 * stream. The bytes of all resources lie end to end in a single block, and a "resources" list in
 * the definition records where each one starts and how long it is. A folder is packed by parsing
 * its definition and reading its other files into memory first, then going through the same
 * writer.
 */
#include "gui/styles/style_file.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/exception.h"
#include "core/path.h"
#include "data/data_item.h"
#include "data/resource_library.h"
#include "gui/styles/style_names_p.h"
#include "io/memory_stream.h"

void WriteStyleFile(const ZDataItem& definition, const ZStyleResources& resources, ZStream& out) {
  ZResourceLibrary library;
  ZDataItem& root = library.Definition();
  root.Assign(definition);
  // A list the definition already carries describes another data block, so it goes before the new
  // one is built.
  root.RemoveSubItems(ZString("resources"));
  ZDataItem* list = root.AddSubItem(ZString("resources"));
  std::string data;
  for (const auto& [name, bytes] : resources) {
    ZDataItem* r = list->AddSubItem(ZString("resource"));
    r->SetAttribute(ZHashedKey("id"), ZVariant(name));
    // The offset is the block's length before these bytes are appended: sizes 100 and 40 get
    // offsets 0 and 100.
    r->SetAttribute(ZHashedKey("offset"), ZVariant(static_cast<int64_t>(data.size())));
    r->SetAttribute(ZHashedKey("size"), ZVariant(static_cast<int64_t>(bytes.size())));
    data += bytes;
  }
  library.SetData(data.data(), static_cast<int64_t>(data.size()));
  library.Save(out);
}

void PackStyleFolder(const std::string& folder, ZStream& out) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  // Directory iteration has no fixed order; sorting gives the resources the same order on each
  // run.
  std::sort(files.begin(), files.end());
  auto read = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) ZException::Throw(ZString::FromUtf8(("Cannot read " + p.string() + ".").c_str()));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const fs::path defPath = fs::path(folder) / "definition.xml";
  if (!fs::exists(defPath)) ZException::Throw(ZString("The style folder has no definition.xml."));
  const std::string xml = read(defPath);
  ZMemoryStream xmlStream;
  xmlStream.Attach(xml.data(), int64_t(xml.size()));
  ZDataItem definition;
  try {
    definition.ReadXml(xmlStream, false);
  } catch (ZException& e) {
    kv::gui_internal::NameStyleFile(e, ZString::FromUtf8(defPath.string().c_str()));
    throw;
  }
  ZStyleResources resources;
  for (const fs::path& p : files) {
    if (p.filename() == "definition.xml") continue;
    resources.emplace_back(ExtractFileBaseName(ZString::FromUtf8(p.filename().string().c_str())), read(p));
  }
  WriteStyleFile(definition, resources, out);
}
